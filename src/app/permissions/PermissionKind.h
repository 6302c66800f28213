// The six permissions the application asks for, in the order every list of
// them shows, with their fixed texts, and the states a permission can be in.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kestrin {

enum class PermissionKind { notes, reminders, microphone, screen, browser, notifications };

inline constexpr std::array<PermissionKind, 6> kAllPermissionKinds{
    PermissionKind::notes,  PermissionKind::reminders, PermissionKind::microphone,
    PermissionKind::screen, PermissionKind::browser,   PermissionKind::notifications};

// "notes", "reminders", ...; a kind is known by this text.
QString permissionRawValue(PermissionKind kind);
// The kind of one of the six raw values, exactly; none for any other text.
std::optional<PermissionKind> permissionKind(const QString& rawValue);
QString permissionTitle(PermissionKind kind);
QString permissionSymbol(PermissionKind kind);
// Only the notes access is needed; "Needed" or "Optional".
bool permissionNeeded(PermissionKind kind);
QString permissionTag(PermissionKind kind);

// `needsRestart` only for Screen Recording: asked, and reported after a restart.
// `unknown`: cannot be told now.
enum class PermissionState { granted, denied, notAsked, needsRestart, unknown };

QString permissionStateName(PermissionState state);

} // namespace kestrin
