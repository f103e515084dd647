#pragma once
// Who takes a back key in a full-screen window: the host leaves full screen
// on Escape, but only when the UI has nothing open above the video; a
// dialog, a drawer, a page or a sheet over the video closes first.
//
// The app answers the question synchronously, on the GUI thread, through a
// child of its view named kBackKeyOwnerName that has an invokable
// kTakesBackKeyMethod returning bool. The names are the contract: the host
// and the app are built apart and meet only through Qt's meta-object calls.
// A view without that child takes no back key.

namespace toolkit::embedding {

inline constexpr const char* kBackKeyOwnerName = "BackKeyOwner";
inline constexpr const char* kTakesBackKeyMethod = "takesBackKey";

}  // namespace toolkit::embedding
