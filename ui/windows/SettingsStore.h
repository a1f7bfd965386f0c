// The per-user settings store of the windows: the one QSettings file of
// organisation and application "Trevalo" in the user's configuration folder,
// with the storage path and the section as key groups.
#pragma once

#include <QString>
#include <optional>

#include "ui/model/SettingsModel.h"

namespace trevalo::windows {

class TQtSettingsStore : public model::ISettingsStore {
 public:
  // The platform's own user store.
  TQtSettingsStore() = default;
  // The file "Trevalo.conf" in Folder instead (tests use a temporary one).
  explicit TQtSettingsStore(QString Folder) : FFolder(std::move(Folder)) {}

  std::optional<std::string> ReadValue(std::string_view Path, std::string_view Section,
                                       std::string_view Name) const override;
  void WriteValue(std::string_view Path, std::string_view Section, std::string_view Name,
                  std::string_view Value) override;

 private:
  std::optional<QString> FFolder;
};

}  // namespace trevalo::windows
