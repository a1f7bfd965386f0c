// What the main window hands to the desktop and to the user: dialogs, message
// boxes, opening files and addresses, questions, notifications and the guide.
// The defaults use the desktop; tests answer them without a user.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "ui/model/DesktopOpening.h"
#include "ui/model/FileListModel.h"

class QMessageBox;
class QWidget;

namespace trevalo::windows {

class TOptionsDialog;

// The answer a question gives when the user just presses Enter.
enum class TDefaultAnswer { No, Yes };

struct TDesktopHooks {
  std::function<bool(TOptionsDialog&)> RunOptionsDialog;
  std::function<void(const model::TMessageBox&)> ShowMessage;
  // Hands the address to the desktop; Done says, once and possibly later,
  // whether a program opened it.
  std::function<void(const QString& Url, std::function<void(model::TOpenOutcome Outcome)> Done)> OpenUrl;
  std::function<QStringList(const QString& StartFolder)> ChooseSourceFiles;
  // Title: what the folder is chosen for, as the dialog's caption.
  std::function<QString(const QString& Title, const QString& Start)> ChooseFolder;
  // A yes/no question; true for yes.
  std::function<bool(const QString& Question, TDefaultAnswer Default)> Confirm;
  // A desktop notification; false when there is no notification service.
  std::function<bool(const QString& Title, const QString& Text)> Notify;
  std::function<void()> ShowHelp;
};

// The desktop's own answers, with Owner as the parent of every dialog. Confirm
// is left empty: the main window asks with its own question box.
TDesktopHooks DefaultHooks(QWidget* Owner);

// Widens a message box whose text is shorter than its caption, so that the
// window manager shows the whole caption ("Trevalo: conversion finished", not
// "Trevalo...finished").
void FitCaption(QMessageBox& Box);

// Hooks that a caller left empty take the defaults.
void FillMissingHooks(TDesktopHooks& Hooks, const TDesktopHooks& Defaults);

}  // namespace trevalo::windows
