#pragma once
// A provider's text (a channel, category or provider name) set into one of
// the UI's own strings ("<name> (76)", "Added <name> to favorites."): a name
// written in right-to-left letters would otherwise take the UI's neighbouring
// text into its own direction, and a stray embedding or isolate mark inside
// it would reorder the rest of the line. Any thread.
#include <QString>

namespace app {

// `text` without bidirectional embedding, override and isolate marks; when it
// holds right-to-left letters or Arabic digits, wrapped in FIRST STRONG
// ISOLATE ... POP DIRECTIONAL ISOLATE so that it is laid out as one unit and
// decides nothing about the text around it. Other text comes back as it is,
// so a Latin name composes into the very string it always did.
QString isolatedText(const QString& text);

}  // namespace app
