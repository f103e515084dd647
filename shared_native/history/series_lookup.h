#pragma once
// Series-id completion: the content store's id for a series that the caller
// names only by title. Called before the history store's mutex is taken, so
// the content store's own lock is never held together with it.
//
// `content` is the caller's content store handle (may be null: nothing is
// found); it is used for this call only and never kept.

#include <string>

namespace catalog::history {

// The id of the provider's series with that name (letter case ignored, else
// its best full-text match), or the empty text when the content store, the
// provider or the series is unknown.
std::string find_series_id(void* content, const std::string& provider_name, const std::string& series_title);

}  // namespace catalog::history
