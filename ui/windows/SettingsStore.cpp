#include "ui/windows/SettingsStore.h"

#include <QSettings>
#include <memory>

namespace trevalo::windows {
namespace {

// "Trevalux\" names the organisation "Trevalux".
QString Organisation(std::string_view Path) {
  while (!Path.empty() && (Path.back() == '\\' || Path.back() == '/')) Path.remove_suffix(1);
  return QString::fromUtf8(Path.data(), static_cast<qsizetype>(Path.size()));
}

std::unique_ptr<QSettings> OpenSettings(const std::optional<QString>& Folder, std::string_view Path) {
  if (Folder) return std::make_unique<QSettings>(*Folder + "/" + Organisation(Path) + ".ini", QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, Organisation(Path));
}

// Value names such as "edtOutPath.Text" stay as they are inside the section.
QString Key(std::string_view Section, std::string_view Name) {
  return QString::fromUtf8(Section.data(), static_cast<qsizetype>(Section.size())) + "/" +
         QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()));
}

}  // namespace

std::optional<std::string> TQtSettingsStore::ReadValue(std::string_view Path, std::string_view Section,
                                                       std::string_view Name) const {
  const auto settings = OpenSettings(FFolder, Path);
  const QVariant value = settings->value(Key(Section, Name));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void TQtSettingsStore::WriteValue(std::string_view Path, std::string_view Section, std::string_view Name,
                                  std::string_view Value) {
  const auto settings = OpenSettings(FFolder, Path);
  settings->setValue(Key(Section, Name), QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())));
  settings->sync();
}

}  // namespace trevalo::windows
