// The records read from the core's Plex answers: example answers as case
// tables.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "models/plex_home_user.h"
#include "models/plex_item.h"
#include "models/plex_live_tv.h"
#include "models/plex_pin.h"
#include "models/plex_server.h"
#include "utils/plex_address.h"
#include "utils/plex_json.h"

namespace plex {
namespace {

// Text that is not valid JSON gives an empty object rather than an error, so a typo in an example
// shows up as missing members.
QJsonObject obj(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(PlexRecords, ServerAndConnectionReading) {
  // The name and the identifier are given here under their alternative keys, "device" and
  // "machineIdentifier".
  const PlexServer named = PlexServer::fromJson(obj(R"({"device":"Den","machineIdentifier":"m1"})"));
  EXPECT_EQ(named.name, "Den");
  EXPECT_EQ(named.clientIdentifier, "m1");
  const PlexServer bare = PlexServer::fromJson(obj("{}"));
  EXPECT_EQ(bare.name, "Plex Server");
  EXPECT_EQ(bare.clientIdentifier, "");

  // With no "uri" in the answer, the address is put together from protocol, host and port; the
  // port arrives as a number.
  const PlexConnection built = PlexConnection::fromJson(obj(R"({"protocol":"https","address":"10.0.0.2","port":32400})"));
  EXPECT_EQ(built.uriText(), "https://10.0.0.2:32400");
  EXPECT_TRUE(built.isSecure());
  // The two members disagree on purpose: the scheme of the URI makes the connection secure
  // although "protocol" says http.
  const PlexConnection schemeOnly = PlexConnection::fromJson(obj(R"({"protocol":"http","uri":"https://a.example:1"})"));
  EXPECT_TRUE(schemeOnly.isSecure());
  EXPECT_THROW(PlexConnection::fromJson(obj(R"({"uri":7})")), PlexFormatError);
  EXPECT_THROW(PlexConnection::fromJson(obj(R"({"uri":"::not a uri"})")), PlexFormatError);

  // Secure before plain, direct before relay, local before remote.
  const PlexServer mixed = PlexServer::fromJson(obj(R"({"connections":[
      {"uri":"http://192.168.1.2:32400","local":true},
      {"uri":"https://remote.example:443","local":false},
      {"uri":"https://relay.example:443","relay":true}]})"));
  // The local address loses for being plain http and the third for being a relay, which leaves the
  // remote https one.
  EXPECT_EQ(mixed.bestUri()->toString(), "https://remote.example:443");
  // Neither connection is secure or a relay, so local decides. The winner is listed second, which
  // rules out plain list order, and its flag is the text "1" where the other has the number 0.
  const PlexServer plain = PlexServer::fromJson(obj(R"({"connections":[
      {"uri":"http://remote.example:1","local":0},{"uri":"http://192.168.1.2:1","local":"1"}]})"));
  EXPECT_EQ(plain.bestUri()->toString(), "http://192.168.1.2:1");
  // A server without connections has no best address rather than an empty one.
  EXPECT_FALSE(bare.bestUri().has_value());

  // Written without the access token, read back whole.
  const PlexServer withToken = PlexServer::fromJson(obj(R"({"name":"S","accessToken":"secret-t","lastSeenAt":1700000000,
      "connections":[{"uri":"https://a.example:1"}]})"));
  const QJsonObject written = withToken.toJson();
  EXPECT_FALSE(written.contains("accessToken"));
  // The time came in as seconds and goes out as ISO text. 1700000000 is 19675 whole days plus
  // 80000 seconds, and 80000 seconds is 22:13:20.
  EXPECT_EQ(written.value("lastSeenAt").toString(), "2023-11-14T22:13:20.000Z");
  // The defaulted comparison covers every field of a connection, so a member lost in writing or
  // reading fails here.
  EXPECT_EQ(PlexServer::fromJson(written).connections, withToken.connections);
}

TEST(PlexRecords, PinCodesAndExpiry) {
  // A fixed clock is passed in, so the expiry checks do not depend on when the test runs.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  // Numeric ids become text. Codes are upper-cased and lose dashes and blanks, "user_code" wins
  // over "code", and a missing code gives an empty text.
  const struct {
    const char* json;
    const char* id;
    const char* userCode;
  } cases[] = {
      {R"({"id":42,"code":"ab-cd"})", "42", "ABCD"},
      {R"({"id":"p","code":"abcde12"})", "p", "ABCDE12"},  // the whole code: a cut one cannot be entered
      {R"({"pinId":7,"code":"x1"})", "7", "X1"},
      {R"({"id":1,"code":"ZZZZ","user_code":"  k7 p2 "})", "1", "K7P2"},
      {R"({"id":1})", "1", ""},
  };
  for (const auto& c : cases) {
    const PlexPin pin = PlexPin::fromJson(obj(c.json), "https://account.example/link", now);
    EXPECT_EQ(pin.id, c.id) << c.json;
    EXPECT_EQ(pin.userCode(), c.userCode) << c.json;
    EXPECT_EQ(pin.verificationUrl, "https://account.example/link");
  }
  // No expiry in the answer (the core passes none on): ten minutes.
  const PlexPin open = PlexPin::fromJson(obj(R"({"id":1,"code":"AB"})"), "", now);
  // The default is 600 seconds; the checks on either side use 599 and 601 and leave the exact
  // moment open.
  EXPECT_EQ(open.expiresAt, now.addSecs(600));
  EXPECT_FALSE(open.isExpired(now.addSecs(599)));
  EXPECT_TRUE(open.isExpired(now.addSecs(601)));
  // A stated expiry holds, also when it is now.
  EXPECT_EQ(PlexPin::fromJson(obj(R"({"expiresIn":30})"), "", now).expiresAt, now.addSecs(30));
  EXPECT_EQ(PlexPin::fromJson(obj(R"({"expiresIn":0})"), "", now).expiresAt, now);
  EXPECT_EQ(PlexPin::fromJson(obj(R"({"expiresAt":"2030-01-01T00:00:00Z"})"), "", now).expiresAt,
            QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
  // An unreadable expiry fails the record instead of falling back to the ten-minute default.
  EXPECT_THROW(PlexPin::fromJson(obj(R"({"expiresIn":"soon"})"), "", now), PlexFormatError);
  // An address in the answer replaces the one passed in as the default, here "d".
  EXPECT_EQ(PlexPin::fromJson(obj(R"({"verification_url":"https://v.example/x"})"), "d", now).verificationUrl,
            "https://v.example/x");
}

TEST(PlexRecords, HomeUsersSectionsAndDvrs) {
  // With no title, username or email the id serves as the title. "1" reads as restricted, while
  // "no" is not among the accepted words and leaves `guest` absent instead of false.
  const PlexHomeUser anonymous = PlexHomeUser::fromJson(obj(R"({"id":9,"restricted":"1","guest":"no"})"));
  EXPECT_EQ(anonymous.title, "9");
  EXPECT_TRUE(anonymous.isRestricted());
  EXPECT_FALSE(anonymous.guest.has_value());
  // The username is preferred to the email when both are present.
  EXPECT_EQ(PlexHomeUser::fromJson(obj(R"({"id":1,"username":"u","email":"e"})")).title, "u");

  const PlexLibrarySection section = PlexLibrarySection::fromJson(obj(R"({"key":"3","name":"Films","type":"movie"})"));
  EXPECT_EQ(section.key, "3");
  EXPECT_EQ(section.title, "Films");
  // A section key must be text, unlike the pin and home-user ids, whose numbers are converted.
  EXPECT_THROW(PlexLibrarySection::fromJson(obj(R"({"key":3})")), PlexFormatError);

  // `enabled` can be stated directly or through its opposite: "disabled" with "yes" and "enabled"
  // with "0" both switch the recorder off.
  EXPECT_FALSE(PlexDvr::fromJson(obj(R"({"uuid":"d","disabled":"yes"})")).enabled);
  EXPECT_TRUE(PlexDvr::fromJson(obj(R"({"uuid":"d","enabled":"0"})")).enabled == false);
  EXPECT_EQ(PlexDvr::fromJson(obj(R"({"uuid":"d"})")).name, "Plex DVR");
}

TEST(PlexRecords, JsonContainers) {
  // A single object where a list is expected counts as a list of one.
  EXPECT_EQ(PlexJson::childList(obj(R"({"Part":{"id":1}})"), "Part").size(), 1);
  const auto texts = PlexJson::childList(obj(R"({"Part":["a","b"]})"), "Part");
  ASSERT_EQ(texts.size(), 2);
  // Text elements still take a place in the list, each as an empty object.
  EXPECT_TRUE(texts[0].isEmpty());
  EXPECT_EQ(PlexJson::mediaContainer(obj(R"({"MediaContainer":{"size":1}})")).value("size").toInt(), 1);
}

TEST(PlexRecords, LocalHostsAreParsedNotSearched) {
  const struct {
    const char* uri;
    bool local;
  } cases[] = {
      {"http://10.1.2.3:32400", true},        {"http://110.1.2.3:32400", false},
      {"http://my10.example.com:1", false},   {"http://172.16.0.1:1", true},
      {"http://172.31.255.255:1", true},      {"http://172.15.0.1:1", false},
      {"http://172.32.0.1:1", false},         {"http://192.168.0.9:1", true},
      {"http://127.0.0.1:1", true},           {"http://LOCALHOST:1", true},
      {"http://[::1]:1", true},               {"http://[fe80::1]:1", false},
      {"http://8.8.8.8:1", false},            {"https://10-0-0-1.abc.plex.direct:1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLocalUri(QUrl(c.uri)), c.local) << c.uri;
  // The three outcomes of the token rule: https to a remote host passes, plain http passes to a
  // private address, and plain http to a remote host is refused.
  EXPECT_TRUE(mayCarryToken(QUrl("https://remote.example:1")));
  EXPECT_TRUE(mayCarryToken(QUrl("http://192.168.1.2:1")));
  EXPECT_FALSE(mayCarryToken(QUrl("http://remote.example:1")));
}

}  // namespace
}  // namespace plex

namespace plex {
namespace {

TEST(PlexRecords, ItemsReadByTheItemRules) {
  const PlexServer server;
  // One answer mixes several rules: a numeric key, numbers sent as text, and a first "Media" entry
  // whose part list is empty.
  const PlexItem resumable = PlexItem::fromJson(
      QJsonDocument::fromJson(R"({"rating_key":12,"type":"Movie","viewOffset":11000,"year":"1999","index":"2.5",
          "Media":[{"Part":[]},{"Part":{"id":7,"duration":"5400000"}}]})").object(), server);
  EXPECT_EQ(resumable.ratingKey, "12");
  EXPECT_EQ(resumable.type, PlexItemType::unknown);  // wire texts are case-sensitive
  EXPECT_TRUE(resumable.hasResume());
  EXPECT_EQ(resumable.year, 1999);
  // "2.5" is not a whole number, so the index is absent instead of rounded.
  EXPECT_FALSE(resumable.index.has_value());
  ASSERT_TRUE(resumable.primaryPart().has_value());
  // The part comes from the second "Media" entry, since the first has none, and is given as a
  // single object instead of a list.
  EXPECT_EQ(resumable.primaryPart()->id, 7);
  EXPECT_EQ(resumable.primaryPart()->durationMs, 5400000);
  // One millisecond below the 11000 accepted above, which pins the resume threshold.
  EXPECT_FALSE(PlexItem::fromJson(QJsonDocument::fromJson(R"({"viewOffset":10999})").object(), server).hasResume());
  const auto seconds = PlexItem::fromJson(QJsonDocument::fromJson(R"({"addedAt":1700000000})").object(), server);
  const auto millis = PlexItem::fromJson(QJsonDocument::fromJson(R"({"addedAt":1700000000000})").object(), server);
  // Seconds and milliseconds are told apart, so 1700000000 and 1700000000000 name the same moment.
  EXPECT_EQ(seconds.addedAt, millis.addedAt);
  EXPECT_FALSE(PlexItem::fromJson(QJsonDocument::fromJson(R"({"originallyAvailableAt":""})").object(), server)
                   .originallyAvailableAt.has_value());
  EXPECT_EQ(PlexItem::fromJson(QJsonDocument::fromJson(R"({"type":"episode"})").object(), server).type,
            PlexItemType::episode);
  // A number is refused for the summary, although the numeric rating key above was turned into
  // text.
  EXPECT_THROW(PlexItem::fromJson(QJsonDocument::fromJson(R"({"summary":3})").object(), server), PlexFormatError);
}

}  // namespace
}  // namespace plex
