// Control ids the dialog templates share, so screens name them alike.
#pragma once

namespace torv::toolkit {

// The list control of a list screen, and the edit field of a one-field popup.
inline constexpr int kIdBrowse = 101;

// The buttons of a list screen.
inline constexpr int kIdClose = 201;
inline constexpr int kIdAdd = 202;
inline constexpr int kIdChange = 203;
inline constexpr int kIdDelete = 204;

// The buttons of an editor.
inline constexpr int kIdConfirm = 201;
inline constexpr int kIdCancel = 202;

}  // namespace torv::toolkit
