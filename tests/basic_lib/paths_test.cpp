#include "basic_lib/paths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(Paths, ExtensionAndFolderOfTheLastComponent) {
  struct Case { const char* path; const char* ext; const char* folder; const char* name; };
  const Case cases[] = {
      {"/a/b/c.jpg", ".jpg", "/a/b/", "c.jpg"},
      {"/a.b/c", "", "/a.b/", "c"},
      {"c.tar.gz", ".gz", "", "c.tar.gz"},
      {"/a/trailing.", ".", "/a/", "trailing."},
      {"/a/.hidden", ".hidden", "/a/", ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths::Extension(c.path), QString::fromUtf8(c.ext)) << c.path;
    EXPECT_EQ(paths::Folder(c.path), QString::fromUtf8(c.folder)) << c.path;
    EXPECT_EQ(paths::FileName(c.path), QString::fromUtf8(c.name)) << c.path;
  }
}

TEST(Paths, UserFoldersFollowTheXdgVariables) {
  qputenv("XDG_CONFIG_HOME", "/nonexistent/cfg");
  EXPECT_EQ(paths::UserDataFolder(), QStringLiteral("/nonexistent/cfg/Vistra/"));
  const QString runtime = paths::RuntimeFolder();
  EXPECT_TRUE(runtime.endsWith(QStringLiteral("/vistra/")));
  const QFileInfo info(runtime);
  EXPECT_TRUE(info.isDir());
  EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
}
