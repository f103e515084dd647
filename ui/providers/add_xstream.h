#pragma once
// `AddXstream`: adds or edits an Xtream-style panel provider (server URL,
// user name, password and five switches). Test asks the panel for its
// account through the core; Save checks the input, tests an enabled panel
// (a failed test does not stop the save), stores the provider and persists
// all providers. The "HLS/M3U8" switch only chooses the live URLs' ending;
// the provider stays an Xtream provider. GUI thread only.
#include <optional>

#include "providers/provider_form.h"

namespace app {

class AddXstream : public ProviderForm {
  Q_OBJECT
 public:
  AddXstream(toolkit::WindowContext& context, std::optional<catalog::ProviderDetails> details = std::nullopt,
             QWidget* parent = nullptr);

  std::optional<catalog::ProviderDetails> preparePD();
  toolkit::Future<toolkit::Done> handleTest();
  toolkit::Future<toolkit::Done> handleSave();
};

}  // namespace app
