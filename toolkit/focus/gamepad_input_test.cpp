// A game pad on the window's real key path: SDL's virtual pad, read by the
// program's reader thread, its presses sent as keys through the window's
// FocusManager. The d-pad moves the focus and A selects, as the arrow keys
// and Enter do; B is a back key.
#include "focus/gamepad_input.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "focus/focus_manager.h"
#include "focus/gamepad_keys.h"
#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

class GamepadKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    root = new QWidget(window.get());
    root->setGeometry(0, 0, 400, 300);
    manager = std::make_unique<FocusManager>(root);
    new FocusScope(root, "column");
    for (int i = 0; i < 3; ++i) {
      auto* row = new QWidget(root);
      row->setGeometry(0, i * 60, 200, 50);
      auto* node = new FocusNode(row, QString("row %1").arg(i));
      node->setOnActivate([this, i] { activated.push_back(i); });
      node->setOnKey([this](FocusNode&, const KeyEvent& e) {
        if (e.phase == KeyPhase::Down && isBackKey(e.key)) ++backs;
        return KeyResult::Ignored;
      });
      rows.push_back(node);
    }
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    rows[0]->requestFocus();
  }
  void TearDown() override {
    if (pad) SDL_JoystickClose(pad);
    if (device >= 0) SDL_JoystickDetachVirtual(device);
    input.reset();
  }

  // A pad as SDL's virtual game controller, once the reader has opened it.
  void attachPad() {
    input = GamepadInput::acquire();
    ASSERT_TRUE(input->waitUntilReady()) << "SDL has no game-controller support here";
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Living room pad";
    device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    pad = SDL_JoystickOpen(device);
    ASSERT_TRUE(pad) << SDL_GetError();
    ASSERT_TRUE(testing::run_until([id] { return SDL_GameControllerFromInstanceID(id) != nullptr; }, 10000))
        << "the reader never opened the pad";
  }
  // Each state is held until the reader has seen it (SDL reads a virtual
  // pad's buttons when it updates, so a press and release between two
  // updates would be no press at all).
  void press(SDL_GameControllerButton button) {
    for (Uint8 state : {Uint8(SDL_PRESSED), Uint8(SDL_RELEASED)}) {
      SDL_JoystickSetVirtualButton(pad, button, state);
      ASSERT_TRUE(testing::run_until([&] { return SDL_JoystickGetButton(pad, button) == state; }, 10000));
    }
  }
  bool focusIs(int row) {
    return testing::run_until([&] { return manager->primaryFocus() == rows[row]; }, 10000);
  }

  std::unique_ptr<QWidget> window;
  QWidget* root = nullptr;
  std::unique_ptr<FocusManager> manager;
  std::vector<FocusNode*> rows;
  std::vector<int> activated;
  int backs = 0;
  std::shared_ptr<GamepadInput> input;
  int device = -1;
  SDL_Joystick* pad = nullptr;
};

TEST_F(GamepadKeys, TheDpadMovesTheFocusAndASelectsAsArrowsAndEnterDo) {
  attachPad();
  if (HasFatalFailure()) return;
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_TRUE(focusIs(1));
  press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_TRUE(focusIs(2));
  press(SDL_CONTROLLER_BUTTON_DPAD_UP);
  ASSERT_TRUE(focusIs(1));
  press(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(testing::run_until([&] { return !activated.empty(); }, 10000));
  EXPECT_EQ(activated, std::vector<int>{1});
  press(SDL_CONTROLLER_BUTTON_B);
  EXPECT_TRUE(testing::run_until([&] { return backs == 1; }, 10000));
  EXPECT_EQ(manager->primaryFocus(), rows[1]) << "B is a back key, not a move";
}

TEST(GamepadKeySets, AAndPhysicalButtonOneSelectBGoesBack) {
  struct Case {
    int key;
    quint32 scan;
    bool select;
    bool back;
  } cases[] = {
      {kKeyGamepadA, kScanGamepadButton + 1, true, false},
      // A pad whose first button is mapped to X still selects with it.
      {kKeyGamepadX, kScanGamepadButton + 1, true, false},
      {kKeyGamepadB, kScanGamepadButton + 2, false, true},
      {kKeyGamepadY, kScanGamepadButton + 4, false, false},
      {Qt::Key_Backspace, 22, false, false},
  };
  for (const Case& c : cases) {
    KeyEvent event{KeyPhase::Down, c.key, Qt::NoModifier, c.scan, {}};
    EXPECT_EQ(isSelectKeyEvent(event), c.select) << std::hex << c.key;
    EXPECT_EQ(isBackKey(c.key), c.back) << std::hex << c.key;
  }
}

}  // namespace
}  // namespace toolkit
