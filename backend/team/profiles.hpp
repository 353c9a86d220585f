#pragma once
// Team profiles live in the local store's document under "teamProfiles" (a list of the
// document's members table), each with the device's identity for that store (secret)
// and the invitation codes this device made; methods change them through their
// context's local store. The application sees them without either.
#include <filesystem>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::team {

inline constexpr std::string_view kProfilesMember = "teamProfiles";

// The profiles as the application reads them.
Json public_profiles(const Json& local_doc, const std::filesystem::path& data_dir);
Json public_profile(const Json& profile, const std::filesystem::path& data_dir);

}  // namespace trelvik::backend::team
