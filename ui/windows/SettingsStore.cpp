/*
 * Reads and writes single string values in a QSettings INI store, either Trevalo.conf in a given
 * folder or the platform's per-user file. A new QSettings is opened for each call. Each key is the
 * storage path, the section and the name joined by slashes.
 */
#include "ui/windows/SettingsStore.h"

#include <QSettings>
#include <memory>

namespace trevalo::windows {
namespace {

// Every value of the program is in the one store of organisation and
// application "Trevalo"; the storage path becomes the first key group.
std::unique_ptr<QSettings> OpenSettings(const std::optional<QString>& Folder) {
  if (Folder) return std::make_unique<QSettings>(*Folder + "/Trevalo.conf", QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Trevalo", "Trevalo");
}

QString Group(std::string_view Text) {
  while (!Text.empty() && (Text.back() == '\\' || Text.back() == '/')) Text.remove_suffix(1);
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

QString Key(std::string_view Path, std::string_view Section, std::string_view Name) {
  return Group(Path) + "/" + Group(Section) + "/" + QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()));
}

}  // namespace

std::optional<std::string> TQtSettingsStore::ReadValue(std::string_view Path, std::string_view Section,
                                                       std::string_view Name) const {
  const auto settings = OpenSettings(FFolder);
  const QVariant value = settings->value(Key(Path, Section, Name));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void TQtSettingsStore::WriteValue(std::string_view Path, std::string_view Section, std::string_view Name,
                                  std::string_view Value) {
  const auto settings = OpenSettings(FFolder);
  settings->setValue(Key(Path, Section, Name), QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())));
  // Written to disk at once; a later ReadValue opens a new QSettings that reads the file again.
  settings->sync();
}

}  // namespace trevalo::windows
