#pragma once
// Names of the program files the system ships and starts, in one place.

namespace kesta::os::programs {

inline constexpr const char* Client = "Kesta";
inline constexpr const char* Utility = "KestaAdm";
inline constexpr const char* Updater = "Kestaup";
inline constexpr const char* SetupProgram = "Setup";
// The picture library of the old client has no counterpart here; its copy
// step finds no file and is skipped.
inline constexpr const char* ImageLibrary = "";
inline constexpr const char* SystemSettingsFile = "KestaSys.ini";
inline constexpr const char* LocalSettingsFile = "Kesta.ini";

}  // namespace kesta::os::programs
