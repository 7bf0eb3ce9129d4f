// The launcher's quick look at the settings may say "on" wrongly (it then just looks for a
// receiver) but never "off" for a line the configuration reads as on.
#include "app/config_values.h"
#include "app/launcher_settings.h"
#include "app_test_util.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(LauncherSettings, NeverOffForALineTheConfigurationReadsAsOn) {
  struct Case {
    const char* line;
    bool maybe;
  };
  const Case cases[] = {
      {"only_one_instance=1\n", true},       {"only_one_instance=0\n", false},
      {"only_one_instance = 0\r\n", false},  {"only_one_instance=\"0\"\n", false},
      {"only_one_instance=0", false},        {"only_one_instance =  2\n", true},
      {"only_one_instance=01\n", true},      {"only_one_instance=0x1\n", true},
      {"only_one_instance=-1\n", true},      {"only_one_instance=\n", true},
      {"language_id=1\n", false},            {"only_one_instance_x=1\n", false},
      {"x=1 only_one_instance=1\n", true},   {"only_one_instance=0 only_one_instance=1\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_settings::LineMayTurnOnSingleWindow(c.line), c.maybe) << c.line;

  // Where the configuration reads the flag as on, the quick look says so too.
  app_test::TempFolder folder;
  for (const char* value : {"1", "2", "01", " 7", "-1"}) {
    const QString file = folder.Path(QStringLiteral("config.ini"));
    const QByteArray line = QByteArray("only_one_instance=") + value + "\n";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[app]\n" + line);
    f.close();
    EXPECT_TRUE(config_values::SingleWindowIn(file)) << value;
    EXPECT_TRUE(launcher_settings::LineMayTurnOnSingleWindow(line.constData())) << value;
  }
}

}  // namespace
