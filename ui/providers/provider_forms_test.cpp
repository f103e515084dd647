// The provider forms on a test window with a mounted home shell, a fake
// clock and keys through the window's FocusManager: the catalogue layer is
// the real one (service, rename and save rules) over a scripted store, the
// network probes are scripted.
#include <algorithm>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>

#include "catalog/catalog_window.h"
#include "providers/add_homerun.h"
#include "providers/add_m3u.h"
#include "providers/add_xstream.h"
#include "providers/provider_pages.h"
#include "providers/provider_probes.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog/catalog_fakes.h"
#include "ui_support/shell_fixture.h"
#include "utils/form_validators.h"

namespace app {
namespace {

using catalog::ProviderDetails;
using catalog::testing::FakeCatalogStore;

TEST(FormValidatorsTest, UrlsUserNamesAndPasswords) {
  struct Case {
    QString text;
    bool accepted;
  };
  const Case urls[] = {
      {"", true},
      {"http://", true},
      {"http://127.0.0.1:8080", false},  // scheme, host and port alone
      {"http://127.0.0.1:8080/", true},
      {"http://127.0.0.1/get.php?username=a&password=b", true},
      {"example.com/playlist.m3u", false},  // no scheme
      {"http://[bad", false},
  };
  for (const Case& c : urls) {
    const auto message = FormValidators::validateUrl(c.text, "XStream");
    EXPECT_EQ(!message.has_value(), c.accepted) << c.text.toStdString();
    if (message) {
      // The second argument of validateUrl, here "XStream", ends up in the message, so one
      // validator serves several forms.
      EXPECT_EQ(*message, "Provide a valid XStream URL");
    }
  }
  EXPECT_EQ(FormValidators::validateUsername(""), std::optional<QString>("Provide a username"));
  EXPECT_EQ(FormValidators::validateUsername("u"), std::nullopt);
  EXPECT_EQ(FormValidators::validatePassword(""), std::optional<QString>("Provide a password"));
  EXPECT_EQ(FormValidators::validatePassword("p"), std::nullopt);
}

// Masking happens in shownValue() alone; the field's value keeps the real text, which is what gets
// tested and saved.
TEST(ProviderFormFieldTest, ShownValues) {
  ProviderFormField url{"u", "L", "hint", ProviderFieldType::text, false, false, true,
                        "http://h/get.php?username=a&password=secret&type=m3u"};
  // The text is cut after "password=", so the "&type=m3u" that followed the password is gone from
  // the shown URL as well.
  EXPECT_EQ(url.shownValue(), "http://h/get.php?username=a&password=****");
  ProviderFormField secret{"p", "L", "hint", ProviderFieldType::text, false, true, false, "hunter2"};
  // "hunter2" has seven characters but eight stars appear, so the mask does not give away the
  // length.
  EXPECT_EQ(secret.shownValue(), "********");
  secret.value.clear();
  EXPECT_EQ(secret.shownValue(), "");  // the tile shows the hint
  ProviderFormField box{"c", "L", "", ProviderFieldType::checkbox, false, false, false, "TRUE"};
  // Reading the box ignores case, so "TRUE" counts as ticked, while setBoolValue writes lower
  // case.
  EXPECT_TRUE(box.boolValue());
  box.setBoolValue(!box.boolValue());
  EXPECT_EQ(box.value, "false");
}

// Runs the forms over a real catalogue layer whose store and network probes are scripted. A test
// sets the answer members (m3uAnswer, xtreamAnswer, tuners, documents) before the action that
// needs them, drives the page by keys or fields, then reads what the probes recorded, what the
// store was given and which toasts were shown.
class ProviderFormsTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(prefsDir.isValid());
    // The preferences live in a temporary folder of the test, so the device map written by a tuner
    // save can be read back and does not leak into other tests.
    globals(context()).prefs = Preferences::open(prefsDir.filePath("prefs.json"));
    auto owned = std::make_unique<FakeCatalogStore>();
    // The layer takes ownership of the store; this plain pointer stays behind to script and
    // inspect it, and is valid only as long as that layer lives.
    store = owned.get();
    catalog::CatalogWindow::Options options;
    options.store = std::move(owned);
    layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
    // The probes are replaced on the window's own service, the same object the pages ask, so the
    // form code runs unchanged without a network.
    ProviderProbes& p = context().service<ProviderProbes>();
    p.testM3U = [this](const QString& url) {
      m3uTests << url;
      // With a held promise the answer stays pending until the test completes it, which leaves
      // time to press keys while a save is running.
      if (heldM3uTest) return heldM3uTest->future();
      return toolkit::Future<QString>::ready(m3uAnswer);
    };
    p.testXtream = [this](const ProviderDetails& d) {
      xtreamTests.push_back(d);
      return toolkit::Future<QString>::ready(xtreamAnswer);
    };
    p.discoverHomeRun = [this](int timeout) {
      discoveryTimeouts.push_back(timeout);
      return toolkit::Future<QStringList>::ready(tuners);
    };
    // A URL without a scripted document fails like an unreachable device instead of answering an
    // empty object.
    p.readDiscoverJson = [this](const QString& url) {
      readUrls << url;
      auto found = documents.find(url);
      if (found == documents.end())
        return toolkit::Future<QJsonObject>::failed({toolkit::FutureError::Kind::Failed, "no answer"});
      return toolkit::Future<QJsonObject>::ready(found->second);
    };
    registerProviderPages(context());
  }
  // Pages go before the layer they work on, and the layer before the window of the base fixture.
  // The loop uses pop() and not maybePop(), since a form answers the latter with its confirm
  // dialog and stays.
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    layer.reset();
    ShellFixture::TearDown();
  }

  // The layer again, with `api` as its running catalogue client.
  void useCatalogueApi(catalog::testing::FakeCatalogApi& api) {
    // Destroying the layer also destroys the old store, so `store` must be pointed at the new one
    // before it is used again.
    layer.reset();
    auto owned = std::make_unique<FakeCatalogStore>();
    store = owned.get();
    catalog::CatalogWindow::Options options;
    options.store = std::move(owned);
    options.startClient = [&api](const catalog::ProviderList&, const std::function<void(catalog::CatalogApi*)>&) {
      return toolkit::Future<catalog::CatalogApi*>::ready(&api);
    };
    layer = std::make_unique<catalog::CatalogWindow>(context(), std::move(options));
    // Starting with an empty list is enough to get the client running; settle() then lets the
    // ready future reach the layer.
    layer->startForProviders({});
    settle();
    // A fatal assertion leaves only this helper, not the test, so the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(layer->client(), &api);
  }
  catalog::CatalogService& service() { return layer->service(); }
  void addProvider(const ProviderDetails& d) { service().putProvider(d); }
  // Names come in the service's own order, not sorted, and the rename tests compare that order: a
  // renamed provider stands last.
  QStringList names() {
    QStringList list;
    for (const auto& entry : service().providers()) list << entry.first;
    return list;
  }
  QStringList toasts() { return context().toasts().texts(); }
  bool toasted(const QString& text) { return toasts().contains(text); }
  // Null also while a dialog such as "confirm" lies on top of the form, so a null answer means
  // "closed" only when no dialog is open.
  ProviderForm* form() {
    toolkit::Route* route = navigator().current();
    return route ? qobject_cast<ProviderForm*>(route->content()) : nullptr;
  }
  // Select on the focused text tile, then type `text` into the dialog.
  void enterText(const QString& text) {
    key(Qt::Key_Return);
    advance(1);
    // The dialog's input is found through the application's focus, so this also checks that
    // opening the dialog moved the focus into it.
    auto* input = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(input, nullptr) << "no text dialog";
    input->clear();
    QTest::keyClicks(input, text);
    key(Qt::Key_Return);
  }
  // The form's order stops at its ends: a control above the focus is
  // reached by Up once Down has come to the last button.
  void downTo(const QString& label) {
    // Twelve steps are more than the eight items of the M3U form in add mode, so either end is
    // reached, and a label that is not there ends in the assertion below instead of an endless
    // loop.
    for (int i = 0; i < 12 && focused() != label; ++i) key(Qt::Key_Down);
    for (int i = 0; i < 12 && focused() != label; ++i) key(Qt::Key_Up);
    ASSERT_EQ(focused(), label);
  }
  // Looks only in the last list handed to the store. The answer is empty both when nothing was
  // written and when the name is missing, so a test for absence must first check that a list was
  // written.
  QJsonObject lastSynced(const QString& name) {
    if (store->synced.empty()) return {};
    for (const QJsonValue& row : store->synced.back())
      if (row.toObject().value("name").toString() == name) return row.toObject();
    return {};
  }

  QTemporaryDir prefsDir;
  FakeCatalogStore* store = nullptr;
  std::unique_ptr<catalog::CatalogWindow> layer;
  // An empty answer means the playlist works; other text is the reason it failed. The same holds
  // for xtreamAnswer.
  QString m3uAnswer;
  // Unset by default, which makes testM3U answer at once with m3uAnswer.
  std::optional<toolkit::Promise<QString>> heldM3uTest;
  QStringList m3uTests;
  QString xtreamAnswer;
  std::vector<ProviderDetails> xtreamTests;
  QStringList tuners;
  std::map<QString, QJsonObject> documents;
  std::vector<int> discoveryTimeouts;
  QStringList readUrls;
};

// An Xtream account. Its URL already ends in a slash, the form in which preparePD() writes a bare
// server address, so saving an untouched editor leaves it as it is.
ProviderDetails panel(const QString& name) {
  ProviderDetails d;
  d.name = name;
  d.url = "http://127.0.0.1:9/";
  d.username = "user";
  d.password = "secret";
  return d;
}

// Holds only a playlist address, without server, user name or password, and so opens in the M3U
// form.
ProviderDetails playlist(const QString& name) {
  ProviderDetails d;
  d.name = name;
  d.m3uUrl = "http://127.0.0.1:9/list.m3u";
  d.vodEnabled = false;
  return d;
}

// The whole path of a new provider by keyboard alone: fill two tiles, test, save, and see the form
// close.
TEST_F(ProviderFormsTest, AnM3UProviderIsAddedByKeys) {
  ASSERT_NE(navigator().pushNamed(kAddM3uRoute), nullptr);
  settle();
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(form()->page()->items().size(), 8u);  // six fields, Save, Test; no Delete in add mode
  EXPECT_EQ(focused(), "name");
  enterText("Films");
  key(Qt::Key_Down);
  EXPECT_EQ(focused(), "m3uUrl");
  enterText("http://127.0.0.1:9/list.m3u");
  downTo("Test");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(toasted("Test on Films worked!"));
  // Save stands directly above Test, so one step up reaches it.
  key(Qt::Key_Up);
  ASSERT_EQ(focused(), "Save");
  key(Qt::Key_Return);
  settle();
  // The same URL twice: once for the Test button and once because Save runs the probe itself
  // before it writes.
  EXPECT_EQ(m3uTests, (QStringList{"http://127.0.0.1:9/list.m3u", "http://127.0.0.1:9/list.m3u"}));
  const QJsonObject row = lastSynced("Films");
  EXPECT_EQ(row.value("type").toString(), "m3u");
  EXPECT_EQ(row.value("m3u_url").toString(), "http://127.0.0.1:9/list.m3u");
  EXPECT_EQ(row.value("xmltv_url").toString(), "");  // left at "http://"
  EXPECT_TRUE(toasted("M3U provider \"Films\" saved URL verified. Loading data..."));
  EXPECT_EQ(form(), nullptr);  // closed
}

// The input rules are checked by calling preparePD() on pages that are not on the navigator; the
// fields are addressed by position: 0 name, 1 playlist URL, 2 guide URL. The second half saves
// through the real page.
TEST_F(ProviderFormsTest, M3UInputProblemsAndFailedTests) {
  struct Case {
    QString name, url, guide;
    QString toast;
  };
  // Each row breaks one rule and satisfies the others. In the third, the URL has host and port but
  // no slash after them, which the validator refuses.
  const Case cases[] = {
      {"", "http://127.0.0.1:9/a.m3u", "http://", "You must name the m3u playlist!"},
      {"A", "http://", "http://", "You must provide a valid URL."},
      {"A", "http://127.0.0.1:9", "http://", "Provide a valid M3U URL"},
      {"A", "http://127.0.0.1:9/a.m3u", "guide.xml", "XMLTV Url has been provided but is invalid!"},
  };
  for (const Case& c : cases) {
    AddM3U page(context());
    (*page.fields())[0].value = c.name;
    (*page.fields())[1].value = c.url;
    (*page.fields())[2].value = c.guide;
    // preparePD() shows the toast itself and answers nullopt. The four texts differ, so a toast
    // left by an earlier row cannot satisfy a later one.
    EXPECT_FALSE(page.preparePD().has_value()) << c.toast.toStdString();
    EXPECT_TRUE(toasted(c.toast)) << c.toast.toStdString();
  }
  // A playlist that does not test is saved all the same, and the toast says so.
  m3uAnswer = "HTTP 404";
  ASSERT_NE(navigator().pushNamed(kAddM3uRoute), nullptr);
  settle();
  (*form()->fields())[0].value = "Broken";
  (*form()->fields())[1].value = "http://127.0.0.1:9/missing.m3u";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(toasted("M3U provider \"Broken\" saved Test M3U failed: HTTP 404. It may not work correctly."));
  // The failed probe only changes the wording of the toast: the provider is in the catalogue.
  EXPECT_EQ(names(), QStringList{"Broken"});
}

// The password sits both in the URL under test and in the scripted error text, so the page has to
// mask what it is told as well as what it tells.
TEST_F(ProviderFormsTest, ErrorTextsAreMaskedBeforeTheToast) {
  m3uAnswer = "Failed to connect to http://127.0.0.1:9/get.php?username=me&password=topsecret";
  AddM3U page(context());
  (*page.fields())[0].value = "Masked";
  (*page.fields())[1].value = "http://127.0.0.1:9/get.php?username=me&password=topsecret";
  page.handleTest();
  settle();
  // Without a toast the loop below would have nothing to look at and pass for the wrong reason.
  ASSERT_FALSE(toasts().isEmpty());
  for (const QString& text : toasts()) EXPECT_FALSE(text.contains("topsecret")) << text.toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains("topsecret")) << line.toStdString();
}

TEST_F(ProviderFormsTest, BackAsksOnAnUntouchedFormAndNoKeepsIt) {
  ASSERT_NE(navigator().pushNamed(kAddXstreamRoute), nullptr);
  settle();
  key(Qt::Key_Escape);
  ASSERT_EQ(navigator().current()->name(), "confirm");
  // The focus starts on the answer that loses nothing, so Escape followed by Return leaves the
  // form open.
  EXPECT_EQ(focused(), "No");
  key(Qt::Key_Return);
  ASSERT_NE(form(), nullptr);
  // A pop request from elsewhere asks too; "Yes" leaves.
  EXPECT_FALSE(navigator().maybePop());
  settle();
  ASSERT_EQ(navigator().current()->name(), "confirm");
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "Yes");
  key(Qt::Key_Return);
  EXPECT_EQ(form(), nullptr);
  EXPECT_EQ(navigator().current()->name(), "/");
}

// The probe is held open, so the first Save is still running when Return comes a second time.
TEST_F(ProviderFormsTest, ADoubleSelectSavesOnce) {
  heldM3uTest.emplace();
  ASSERT_NE(navigator().pushNamed(kAddM3uRoute), nullptr);
  settle();
  (*form()->fields())[0].value = "Once";
  (*form()->fields())[1].value = "http://127.0.0.1:9/once.m3u";
  downTo("Save");
  key(Qt::Key_Return);
  // The busy mark is set as soon as the key is handled, before the probe answers; it is what the
  // second Return meets.
  EXPECT_TRUE(form()->page()->isBusy("Save"));
  key(Qt::Key_Return);
  // One probe run shows that the second Return did not start another save.
  EXPECT_EQ(m3uTests.size(), 1);
  // The empty string is the answer for a working playlist, so the one pending save goes on to
  // write the list.
  heldM3uTest->complete(QString());
  settle();
  EXPECT_EQ(store->synced.size(), 1u);
  EXPECT_EQ(form(), nullptr);
}

// The store refuses the write in the middle of a rename. Neither the new name nor a changed record
// may remain in the catalogue, and the form must stay so that the user can try again.
TEST_F(ProviderFormsTest, AFailedSaveKeepsThePageAndTheMap) {
  addProvider(playlist("Old"));
  store->syncFails = true;
  ASSERT_NE(openProviderEditor(context(), "Old"), nullptr);
  settle();
  (*form()->fields())[0].value = "Renamed";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(names(), QStringList{"Old"});
  EXPECT_EQ(service().provider("Old")->providerDetail, playlist("Old"));
  ASSERT_NE(form(), nullptr);
  // A mark left set would make Save ignore further presses, with the page still open.
  EXPECT_EQ(form()->page()->isBusy("Save"), false);
  EXPECT_FALSE(toasted("M3U provider \"Renamed\" saved URL verified. Loading data..."));
  bool said = false;
  // Only the start is compared, because the reason after the colon comes from below the form.
  for (const QString& t : toasts()) said |= t.startsWith("Provider \"Renamed\" was not saved: ");
  EXPECT_TRUE(said) << toasts().join(" | ").toStdString();
}

TEST_F(ProviderFormsTest, RenameLeavesOneProviderAndDuplicatesAreRefused) {
  addProvider(panel("Other"));
  addProvider(playlist("Old"));
  // The id under which the store knows the old name; it is the one expected among the pruned ids
  // after the rename.
  store->ids["Old"] = 7;
  ASSERT_NE(openProviderEditor(context(), "Old"), nullptr);
  settle();
  (*form()->fields())[0].value = "Other";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(toasted("Provider name \"Other\" already exists."));
  // The taken name is refused before anything reaches the store.
  EXPECT_TRUE(store->synced.empty());
  (*form()->fields())[0].value = "New";
  // The focus is still on Save after the refusal, so Return alone tries again with the new name.
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(names(), (QStringList{"Other", "New"}));
  EXPECT_EQ(store->pruned, std::vector<std::int64_t>{7});  // before the list is written
  ASSERT_EQ(store->synced.size(), 1u);
  // The list goes out whole: "Other" is in it although only "Old" was edited.
  EXPECT_EQ(store->synced[0].size(), 2);
  // The rename replaced the entry. If the old one had been kept, the list would hold three rows
  // and this lookup would find it.
  EXPECT_TRUE(lastSynced("Old").isEmpty());
}

// With the catalogue API running, a save is one POST of the provider the
// form changed: no list through the content store, no sync trigger.
TEST_F(ProviderFormsTest, WithTheCatalogueApiASaveIsOnePostOfWhatChanged) {
  catalog::testing::FakeCatalogApi api;
  // Puts a layer with a running client in place of the one from SetUp; providers must be added
  // after this, since the old catalogue is gone.
  ASSERT_NO_FATAL_FAILURE(useCatalogueApi(api));
  addProvider(panel("Other"));
  addProvider(playlist("Old"));
  store->ids["Old"] = 7;
  ASSERT_NE(openProviderEditor(context(), "Old"), nullptr);
  settle();
  (*form()->fields())[0].value = "New";
  downTo("Save");
  key(Qt::Key_Return);
  // Waits on the event loop for the form to close, because the save may need more turns than one
  // settle() gives. The toasts are printed on failure, as they tell why a form stayed open.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return form() == nullptr; }, 10000)) << toasts().join(" | ").toStdString();
  ASSERT_EQ(api.saved.size(), 1u);
  EXPECT_EQ(api.saved[0].name, "New");
  // Only the name was edited, so the playlist address must come through the rename untouched.
  EXPECT_EQ(api.saved[0].m3uUrl, playlist("Old").m3uUrl);
  EXPECT_TRUE(api.posted.empty());
  EXPECT_EQ(api.refreshes, 0);
  // Nothing went through the store's list, although the old name's id was still pruned there.
  EXPECT_TRUE(store->synced.empty());
  EXPECT_EQ(store->pruned, std::vector<std::int64_t>{7});  // the old name, before the save
  EXPECT_EQ(names(), (QStringList{"Other", "New"}));

  // Refused by the core: the page stays with its values, the map as it was.
  api.saveRefusal = "Provider not found";
  ASSERT_NE(openProviderEditor(context(), "New"), nullptr);
  settle();
  (*form()->fields())[1].value = "http://127.0.0.1:9/other.m3u";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  ASSERT_NE(form(), nullptr);
  EXPECT_TRUE(toasted("Provider \"New\" was not saved: Provider not found")) << toasts().join(" | ").toStdString();
  // The expected address is the one "Old" began with, carried over by the rename: the edit to
  // other.m3u was not kept.
  EXPECT_EQ(service().provider("New")->providerDetail.m3uUrl, playlist("Old").m3uUrl);
  // The fake counts the refused attempt too: one for the rename, one for this save.
  EXPECT_EQ(api.saved.size(), 2u);
}

// First the question is answered with Cancel and nothing may be removed, then with OK.
TEST_F(ProviderFormsTest, DeleteAsksAndRemoves) {
  addProvider(playlist("Gone"));
  store->ids["Gone"] = 3;
  ASSERT_NE(openProviderEditor(context(), "Gone"), nullptr);
  settle();
  downTo("Delete");
  key(Qt::Key_Return);
  ASSERT_EQ(navigator().current()->name(), "alert");
  EXPECT_EQ(focused(), "Cancel");
  key(Qt::Key_Return);
  ASSERT_NE(form(), nullptr);
  EXPECT_TRUE(store->pruned.empty());
  // Closing the dialog gave the focus back to Delete, so Return asks again; the dialog starts on
  // Cancel once more, which is why Right is needed.
  key(Qt::Key_Return);  // Delete again
  key(Qt::Key_Right);
  key(Qt::Key_Return);  // OK
  settle();
  EXPECT_TRUE(names().isEmpty());
  EXPECT_EQ(store->pruned, std::vector<std::int64_t>{3});
  EXPECT_TRUE(toasted("Deleted Gone, now refreshing data."));
  EXPECT_EQ(form(), nullptr);
}

TEST_F(ProviderFormsTest, AnXtreamPanelWithHlsReopensInTheXtreamForm) {
  ProviderDetails hls = panel("Panel");
  // HLS output is switched on to show that it does not send the account to the playlist form.
  hls.isM3u8 = true;
  addProvider(hls);
  ASSERT_NE(openProviderEditor(context(), "Panel"), nullptr);
  settle();
  auto* xtream = qobject_cast<AddXstream*>(form());
  ASSERT_NE(xtream, nullptr);
  EXPECT_EQ((*xtream->fields())[1].value, "http://127.0.0.1:9/");
  EXPECT_EQ((*xtream->fields())[2].value, "user");
  // The tile shows stars while the value keeps "secret"; the saved row below proves that the mask
  // is not what gets written.
  EXPECT_EQ((*xtream->fields())[3].shownValue(), "********");
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(xtreamTests.size(), 1u);
  const QJsonObject row = lastSynced("Panel");
  EXPECT_EQ(row.value("type").toString(), "xtream");
  EXPECT_EQ(row.value("url").toString(), "http://127.0.0.1:9/");
  EXPECT_EQ(row.value("username").toString(), "user");
  EXPECT_EQ(row.value("password").toString(), "secret");
  EXPECT_TRUE(row.value("is_m3u8").toBool());
  EXPECT_TRUE(toasted("XStream provider \"Panel\" saved Provider verified. Loading data..."));

  // The kind picks the form; the M3U8 switch does not.
  EXPECT_NE(qobject_cast<AddM3U*>(makeProviderEditor(context(), playlist("P"))), nullptr);
  ProviderDetails tuner;
  // The device id alone is enough to make the record a tuner.
  tuner.homerunDeviceId = "1234ABCD";
  EXPECT_NE(qobject_cast<AddHomerun*>(makeProviderEditor(context(), tuner)), nullptr);
  EXPECT_NE(qobject_cast<AddXstream*>(makeProviderEditor(context(), hls)), nullptr);
}

// A refused account is said once for each thing the user did: Test's
// answer, then Save's toast. The sync that the Save starts, failing for the
// same reason, says nothing more; a later sync's failure is said.
TEST_F(ProviderFormsTest, ARefusedAccountIsToldOnceByTestAndOnceBySave) {
  const QString refused = "Wrong user name or password for Panel";
  xtreamAnswer = refused;
  addProvider(panel("Panel"));
  ASSERT_NE(openProviderEditor(context(), "Panel"), nullptr);
  settle();
  // Counts the toasts that carry the refusal, whatever text surrounds it. Earlier toasts stay in
  // the list, so the count grows through the test: 1 after Test, 2 after Save, 3 after a later
  // sync.
  const auto saying = [this, &refused] {
    const QStringList shown = toasts();
    return static_cast<int>(
        std::count_if(shown.begin(), shown.end(), [&refused](const QString& t) { return t.contains(refused); }));
  };
  // Hands the layer the record that reports a failed sync, straight into its event handler, so the
  // test decides when the failure arrives.
  const auto syncFails = [this, &refused] {
    layer->bootstrap().handleCatalogEvent(QJsonObject{
        {"type", "sync_progress"},
        {"data", QJsonObject{{"provider", "Panel"}, {"stage", "Failed"}, {"progress", 0}, {"message", refused}}}});
    settle();
  };
  downTo("Test");
  key(Qt::Key_Return);
  settle();
  EXPECT_EQ(saying(), 1) << toasts().join(" | ").toStdString();
  downTo("Save");
  key(Qt::Key_Return);
  ASSERT_TRUE(toolkit::testing::run_until([&] { return form() == nullptr; }, 10000));
  // This plays the sync started by Save. Its reason is already in Save's toast, so the count must
  // be 2 and not 3.
  syncFails();
  EXPECT_EQ(saying(), 2) << toasts().join(" | ").toStdString();
  EXPECT_TRUE(toasted("XStream provider \"Panel\" saved Test failed: " + refused + ". It may not work correctly."));
  // Silent does not mean lost: the failure is still recorded as the provider's phase.
  EXPECT_EQ(layer->bootstrap().syncStates().phase("Panel"), catalog::ProviderSyncPhase::failed);
  syncFails();  // a sync the user asked for later
  EXPECT_EQ(saying(), 3) << toasts().join(" | ").toStdString();
}

// Checks preparePD() of the Xtream form row by row. The first three rows lack name, user name and
// password in turn, which also shows the order of the checks.
TEST_F(ProviderFormsTest, XtreamInputRules) {
  struct Case {
    QString name, url, user, password;
    std::optional<QString> toast;  // none: accepted
    QString savedUrl;
  };
  const Case cases[] = {
      {"", "http://h:1", "", "", "Provide a XStream", {}},
      {"A", "http://h:1", "", "", "Provide a username", {}},
      {"A", "http://h:1", "u", "", "Provide a password", {}},
      {"A", "http://h:1", "u", " p ", std::nullopt, "http://h:1/"},
      {"A", "http://h:1/panel", "u", "p", std::nullopt, "http://h:1/panel"},
      {"A", "http://", "u", "p", std::nullopt, "http://"},
  };
  for (const Case& c : cases) {
    AddXstream page(context());
    auto& f = *page.fields();
    f[0].value = c.name;
    f[1].value = c.url;
    f[2].value = c.user;
    f[3].value = c.password;
    const auto record = page.preparePD();
    if (c.toast) {
      EXPECT_FALSE(record.has_value());
      EXPECT_TRUE(toasted(*c.toast)) << c.toast->toStdString();
      // A refused row has no record to compare.
      continue;
    }
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->url, c.savedUrl);
    // Blanks around the password are dropped, so " p " is saved as "p".
    EXPECT_EQ(record->password, c.password.trimmed());
  }
  // An empty form, to check the switches' defaults.
  AddXstream fresh(context());
  EXPECT_EQ((*fresh.fields())[4].value, "false");  // HLS/M3U8
  EXPECT_EQ((*fresh.fields())[5].value, "true");   // VOD
}

// Builds a device's discover.json answer with the keys that the tuner form reads.
QJsonObject tuner(const QString& name, const QString& id, const QString& ip) {
  return {{"FriendlyName", name}, {"DeviceID", id}, {"LocalIP", ip}, {"TunerCount", 2}};
}

// Discovery gives three entries, of which two are addresses. The device at the first address takes
// the name typed in the form; the second becomes a provider of its own.
TEST_F(ProviderFormsTest, ATunerProviderGetsItsDeviceAndOtherDevicesTheirOwn) {
  tuners = {"not-an-address", "10.1.2.3", "10.1.2.4"};
  documents["http://10.1.2.3/discover.json"] = tuner("HDHomeRun DUO", "1111AAAA", "10.1.2.3");
  documents["http://10.1.2.4/discover.json"] = tuner("HDHomeRun QUATTRO", "2222BBBB", "10.1.2.4");
  ASSERT_NE(navigator().pushNamed(kAddHomerunRoute), nullptr);
  settle();
  EXPECT_EQ(form()->page()->items().size(), 3u);  // two fields and Save
  enterText("Living room");
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  // The device map is written to the preferences file before the toast.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return form() == nullptr; }, 10000));
  EXPECT_EQ(discoveryTimeouts, std::vector<int>{2000});
  // "not-an-address" was dropped before a read; the other two were read in the order discovery
  // gave them.
  EXPECT_EQ(readUrls, (QStringList{"http://10.1.2.3/discover.json", "http://10.1.2.4/discover.json"}));
  ASSERT_EQ(store->synced.size(), 1u);  // one save, before the toast
  const QJsonObject mine = lastSynced("Living room");
  EXPECT_EQ(mine.value("type").toString(), "hdhomerun");
  EXPECT_EQ(mine.value("homerun_device_id").toString(), "1111AAAA");
  EXPECT_EQ(mine.value("url").toString(), "http://10.1.2.3/");
  // A device the user did not name is called by its friendly name followed by its device id, which
  // keeps two devices of the same model apart.
  const QJsonObject other = lastSynced("HDHomeRun QUATTRO 2222BBBB");
  EXPECT_EQ(other.value("homerun_device_id").toString(), "2222BBBB");
  EXPECT_EQ(other.value("url").toString(), "http://10.1.2.4/");
  EXPECT_TRUE(toasted("HDHomeRun provider \"Living room\" saved Device ID: 1111AAAA."));
  const auto stored = globals(context()).prefs->getString("hdhomerunMap");
  ASSERT_TRUE(stored.has_value());
  const QJsonObject map = QJsonDocument::fromJson(stored->toUtf8()).object();
  // The stored map is keyed by device id, one entry for each device.
  EXPECT_EQ(map.keys(), (QStringList{"1111AAAA", "2222BBBB"}));
  EXPECT_EQ(form(), nullptr);

  // Saving again finds no new device: one provider per device.
  ASSERT_NE(openProviderEditor(context(), "Living room"), nullptr);
  settle();
  (*form()->fields())[0].value = "Den";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return form() == nullptr; }, 10000));
  // Both devices answer again, but their ids are known, so the save only renames: still two
  // providers, and "Den" keeps device 1111AAAA.
  EXPECT_EQ(names(), (QStringList{"HDHomeRun QUATTRO 2222BBBB", "Den"}));
  EXPECT_EQ(lastSynced("Den").value("homerun_device_id").toString(), "1111AAAA");
}

// `tuners` is left empty, so discovery succeeds with no address. The form stays open for another
// try and the catalogue is untouched.
TEST_F(ProviderFormsTest, NoTunerFoundSavesNothing) {
  ASSERT_NE(navigator().pushNamed(kAddHomerunRoute), nullptr);
  settle();
  (*form()->fields())[0].value = "Tuner";
  downTo("Save");
  key(Qt::Key_Return);
  settle();
  EXPECT_TRUE(toasted("No HDHomeRun device found on the network."));
  EXPECT_TRUE(store->synced.empty());
  EXPECT_TRUE(names().isEmpty());
  EXPECT_NE(form(), nullptr);
}

}  // namespace
}  // namespace app
