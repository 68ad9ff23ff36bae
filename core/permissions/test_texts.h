// The read-only reasons the project_access view gives, as tests expect them.
#pragma once
#include <string_view>

namespace vantu::permissions::test_texts {

inline constexpr std::string_view kUnconfirmed = "Project access has not been confirmed. Sync before making changes.";
inline constexpr std::string_view kViewer =
    "This project is view only. Ask its owner for Editor access to make changes.";
inline constexpr std::string_view kRemoved = "You no longer have access to change this project.";
inline constexpr std::string_view kReconciling =
    "Saved changes are being reconciled. They remain available in Settings.";

}  // namespace vantu::permissions::test_texts
