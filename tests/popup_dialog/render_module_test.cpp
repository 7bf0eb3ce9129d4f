// The viewer's side of the conversion module: a call reaches graph/Render.so of the program
// folder, and without the module a conversion does nothing at all.
#include "popup_dialog/render_module.h"

#include "common/test_env.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RenderModuleCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    source_ = folder_.filePath("photo.png");
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(source_));
  }
  void TearDown() override { CRenderModule::SetFolderForTesting({}); }

  QTemporaryDir folder_;
  QString source_;
};

TEST_F(RenderModuleCallerTest, MissingModuleDoesNothing) {
  QTemporaryDir empty_program_folder;
  ASSERT_TRUE(empty_program_folder.isValid());
  CRenderModule::SetFolderForTesting(empty_program_folder.path());
  EXPECT_EQ(CRenderModule::Path(), empty_program_folder.path() + "/graph/Render.so");
  EXPECT_FALSE(CRenderModule::ConvertImg(source_, folder_.filePath("photo.jpg"), 80, -1));
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"photo.png"});
}

TEST_F(RenderModuleCallerTest, ConversionReachesTheModuleOfTheProgramFolder) {
  CRenderModule::SetFolderForTesting(test_env::BinDir());
  const QString target = folder_.filePath("photo.jpg");
  ASSERT_TRUE(CRenderModule::ConvertImg(source_, target, 80, -1));
  EXPECT_EQ(QImageReader(target).size(), QSize(40, 30));
  // The module's refusal comes back as a failure.
  EXPECT_FALSE(CRenderModule::ConvertImg(source_, target, 80, -1));
}

}  // namespace
