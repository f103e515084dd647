#pragma once
// `AddM3U`: adds or edits an M3U playlist provider with an optional XMLTV
// guide. Test has the core read the playlist up to its first channel; Save checks
// the input, tests an enabled playlist (a failed test does not stop the
// save), stores the provider and persists all providers. Edit mode is the
// given details; add mode has none. GUI thread only.
#include <optional>

#include "providers/provider_form.h"

namespace app {

class AddM3U : public ProviderForm {
  Q_OBJECT
 public:
  AddM3U(toolkit::WindowContext& context, std::optional<catalog::ProviderDetails> details = std::nullopt,
         QWidget* parent = nullptr);

  // The record to save, or none after a long toast.
  std::optional<catalog::ProviderDetails> preparePD();
  toolkit::Future<toolkit::Done> handleTest();
  toolkit::Future<toolkit::Done> handleSave();
};

}  // namespace app
