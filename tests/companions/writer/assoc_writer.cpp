// One of the concurrent writers of the mimeapps.list test: loads the module given and takes the
// given types away and back the given number of times, ending with them set.
// Usage: vistra_assoc_writer MODULE TYPES ROUNDS   (TYPES holds "%1" where the flag goes)
#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODULE TYPES ROUNDS\n", argv[0]);
    return 2;
  }
  QLibrary library(QString::fromLocal8Bit(argv[1]));
  if (!library.load()) {
    std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
    return 1;
  }
  using SetAssociationFn = void (*)(const char16_t*);
  auto set_association = reinterpret_cast<SetAssociationFn>(library.resolve("SetAssociation"));
  if (!set_association) return 1;
  const QString types = QString::fromLocal8Bit(argv[2]);
  const int rounds = QString::fromLocal8Bit(argv[3]).toInt();
  for (int i = 0; i < rounds; ++i) {
    for (int flag : {0, 1}) {
      const QString text = types.arg(flag);
      set_association(reinterpret_cast<const char16_t*>(text.utf16()));
    }
  }
  return 0;
}
