#pragma once
// Names the three programs show and share.

namespace kesta::app {

inline constexpr const char* ApplicationTitle = "Zephlon Kesta";
inline constexpr const char* ProductTitle = "Zephlon Kesta 98";
inline constexpr const char* CompanyName = "Zephlon Corporation";
inline constexpr const char* LogAlias = "Log";
inline constexpr const char* LookupsAlias = "Lookups";
// The per-user settings key, kept in the per-user settings file.
inline constexpr const char* UserRegistryKey = "Software\\Zephlon\\Kesta";

}  // namespace kesta::app
