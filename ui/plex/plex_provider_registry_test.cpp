// The linked-server registry over a real preferences file.
#include "plex/plex_provider_registry.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QDir>
#include <QTemporaryDir>

#include "ui_support/future_wait.h"

namespace app {
namespace {

using testing::awaitValue;

plex::PlexServer server(const QString& name, const QString& id) {
  plex::PlexServer s;
  s.name = name;
  s.clientIdentifier = id;
  return s;
}

class PlexRegistryTest : public ::testing::Test {
 protected:
  // Passing nullopt leaves the preferences untouched, so the new registry reads whatever an
  // earlier one saved. The future of setString is awaited first so that the load sees the text.
  std::unique_ptr<PlexProviderRegistry> registryWith(const std::optional<QString>& stored) {
    if (stored) awaitValue(prefs->setString(kPlexProvidersKey, *stored));
    auto made = std::make_unique<PlexProviderRegistry>(prefs);
    awaitValue(made->ensureInitialized());
    return made;
  }
  QString stored() const { return prefs->getString(kPlexProvidersKey).value_or("<none>"); }

  QTemporaryDir dir;
  // Declared after dir because its initializer uses the directory's path; members are initialized
  // in declaration order.
  std::shared_ptr<Preferences> prefs = Preferences::open(dir.filePath("prefs.json"));
};

// Separates the two kinds of loss: text that is no array, or an element of a wrong type, leaves a
// backup, whereas elements without an id are dropped without one.
TEST_F(PlexRegistryTest, LoadKeepsWhatCanBeReadAndSetsTheRestAside) {
  const struct {
    const char* stored;
    QStringList names;
    bool backup;
  } cases[] = {
      {nullptr, {}, false},
      {"{}", {}, true},
      {"not json", {}, true},
      {R"([{"serverId":"a","displayName":"A"},{"serverId":"b","hasMovies":"yes"},{"serverId":"c"}])",
       {"A", "Plex Server"}, true},
      {R"([{"serverId":""},{"displayName":"no id"},{"serverId":"d","displayName":"D"}])", {"D"}, false},
  };
  for (const auto& c : cases) {
    // The cases share one preferences object, so a backup left by one case would make the next
    // look as if it had lost something.
    prefs->remove(kPlexProvidersBackupKey);
    prefs->remove(kPlexProvidersKey);
    auto registry = registryWith(c.stored ? std::optional<QString>(c.stored) : std::nullopt);
    QStringList names;
    for (const auto& e : registry->entries()) names << e.displayName;
    EXPECT_EQ(names, c.names) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(prefs->getString(kPlexProvidersBackupKey).has_value(), c.backup) << (c.stored ? c.stored : "(none)");
    if (c.backup) {
      EXPECT_EQ(*prefs->getString(kPlexProvidersBackupKey), QString(c.stored));
    }
  }
  // The defaults of a sparse element, and the next save keeps the readable ones.
  auto registry = registryWith(QString(R"([{"serverId":"a","displayName":"A"},{"serverId":"b","hasMovies":7}])"));
  const auto a = *registry->entryForServerId("a");
  EXPECT_TRUE(a.hasMovies && a.hasShows);
  // The save rewrites the list from memory, so the unreadable element b disappears from the main
  // key and survives only in the backup. No lastSeen is written, since changing hints does not set
  // it.
  awaitValue(registry->updateSectionHints("a", false, true));
  EXPECT_EQ(stored(), R"([{"serverId":"a","displayName":"A","hasMovies":false,"hasShows":true}])");
  EXPECT_NE(prefs->getString(kPlexProvidersBackupKey)->indexOf("\"b\""), -1);
}

// Six servers go in and four entries come out, because an empty name or an empty id makes a server
// skipped.
TEST_F(PlexRegistryTest, SyncNamesServersUniquelyAndNeverRemoves) {
  auto registry = registryWith(std::nullopt);
  int notified = 0;
  registry->addListener([&] { ++notified; });
  awaitValue(registry->syncWithServers({server("Den", "abcdef123"), server("Den", "abcdef999"),
                                        server("Den", "abcdef555"), server("Den", "xyz"), server("", "skipped"),
                                        server("Loft", "")}));
  QStringList names;
  for (const auto& e : registry->entries()) names << e.displayName;
  // This is the sorted order, not the order of insertion: abcdef999 was second and got the id
  // suffix, abcdef555 was third and got "(2)", and the digit sorts before the letters.
  EXPECT_EQ(names, QStringList({QString::fromUtf8("Den · Plex"), QString::fromUtf8("Den · Plex (2)"),
                                QString::fromUtf8("Den · Plex (abcdef)"), QString::fromUtf8("Den · Plex (xyz)")}));
  // The four additions belong to a single edit, hence one save and one notification.
  EXPECT_EQ(notified, 1);
  awaitValue(registry->syncWithServers({}));
  EXPECT_EQ(notified, 1);
  // The new name is ignored for a known id; only the time of the last sighting may change.
  awaitValue(registry->syncWithServers({server("Renamed", "xyz")}));
  EXPECT_EQ(registry->entries().size(), 4u);
  EXPECT_EQ(registry->entryForServerId("xyz")->displayName, QString::fromUtf8("Den · Plex (xyz)"));
  EXPECT_FALSE(registry->entryForDisplayName(QString::fromUtf8("den · plex")).has_value());
}

// Runs the sections through a save and a second registry, since the order could be right in memory
// and still be lost in the stored text.
TEST_F(PlexRegistryTest, SectionsKeepTheirOrderAndNoTokenIsStored) {
  auto registry = registryWith(std::nullopt);
  awaitValue(registry->syncWithServers({server("b-server", "s1"), server("Alpha", "s2")}));
  // b-server was added first, so Alpha in front shows that the list is sorted and that case is
  // ignored.
  EXPECT_EQ(registry->entries().front().displayName, QString::fromUtf8("Alpha · Plex"));
  int notified = 0;
  registry->addListener([&] { ++notified; });
  OrderedTextMap sections;
  // The keys are set in an order that differs from the sorted one, which would be "1", "9", then
  // the live TV key.
  sections.set("9", "Shows|show");
  sections.set(kPlexLiveTvSectionKey, kPlexLiveTvSectionValue);
  sections.set("1", "Films|movie");
  awaitValue(registry->updateEnabledSections("s1", sections,
                                             QJsonObject{{"name", "b"}, {"accessToken", "secret-token-1"}}));
  awaitValue(registry->updateEnabledSections("unknown", sections));
  awaitValue(registry->removeServer("unknown"));
  // Only the update of s1 counts: the two calls with an unknown id edit nothing and so do not
  // notify.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(stored().indexOf("secret-token-1"), -1);

  // A fresh registry on the same preferences, so what follows comes from the stored text.
  auto reread = registryWith(std::nullopt);
  EXPECT_EQ(reread->entryForServerId("s1")->enabledSections.keys(),
            QStringList({"9", kPlexLiveTvSectionKey, "1"}));
  EXPECT_FALSE(reread->entryForServerId("s1")->serverJson->contains("accessToken"));
  // The search starts at s2, which is saved after s1, so the sections of s1 cannot match.
  EXPECT_EQ(stored().indexOf("\"enabledSections\"", stored().indexOf("s2")), -1);  // empty map not written

  awaitValue(reread->removeServer("s1"));
  // s2 is still in the list here, so this call does save and leaves the empty array.
  awaitValue(reread->clear());
  EXPECT_EQ(stored(), "[]");
  awaitValue(reread->clear());  // nothing left: no save, no notification
}

TEST_F(PlexRegistryTest, ListenersGoWithTheirOwnerAndAFailedSaveFailsTheChange) {
  auto registry = registryWith(std::nullopt);
  int heard = 0;
  auto owner = std::make_unique<QObject>();
  registry->addListener([&] { ++heard; }, owner.get());
  awaitValue(registry->syncWithServers({server("A", "a")}));
  // Destroying the owner is enough, without removeListener: the next notification finds the null
  // pointer and drops the entry, so heard stays at 1.
  owner.reset();
  awaitValue(registry->syncWithServers({server("B", "b")}));
  EXPECT_EQ(heard, 1);

  // A folder where the file should be: the write fails, nobody is told.
  QTemporaryDir other;
  // Opened while the path is still free; the folder is put in its place afterwards, so it is the
  // later write that fails.
  auto broken = Preferences::open(other.filePath("prefs.json"));
  ASSERT_TRUE(QDir().mkpath(other.filePath("prefs.json")));
  PlexProviderRegistry failing(broken);
  int told = 0;
  failing.addListener([&] { ++told; });
  auto result = failing.syncWithServers({server("A", "a")});
  ASSERT_TRUE(testing::awaitReady(result));
  EXPECT_TRUE(result.hasError());
  EXPECT_EQ(told, 0);
  // The edit was applied before the write was tried and is not rolled back.
  EXPECT_EQ(failing.entries().size(), 1u);
}

}  // namespace
}  // namespace app
