/*
 * Builds one text from the component notices and any full licence texts gathered at build time,
 * and shows it on a page that scrolls by key. The text is put together on first use and kept,
 * along with the ranges where the full licences lie, so that the view can show those parts
 * verbatim. The page itself holds the focus and turns keys into scroll steps, which it passes to
 * the text view. Leaving goes through the navigator, by the back key or by the icon in the header.
 */
#include "minidoc/acknowledgements_page.h"

#include <algorithm>

#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "minidoc/doc_text_view.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "widgets/small_app_bar.h"
#include "window_context/window_context.h"

namespace app {

namespace {

constexpr char32_t kInfoIcon = 0xe88e;

// The name is both the heading shown and the key by which the full licence text is looked up, so
// it must match the gathered entry exactly.
struct Component {
  const char* name;
  const char* notice;
};

// What the program ships, links, builds in from source or draws its text
// with, with each one's licence notice.
const Component kComponents[] = {
    {"Qt", "Copyright (C) The Qt Company Ltd. and other contributors.\nUsed under the GNU Lesser General Public "
           "License version 3 (LGPL-3.0)."},
    {"libcurl", "Copyright (c) Daniel Stenberg, <daniel@haxx.se>, and many contributors.\nPermission to use, copy, "
                "modify, and distribute this software for any purpose with or without fee is hereby granted, "
                "provided that the above copyright notice and this permission notice appear in all copies."},
    {"simdjson", "Copyright the simdjson authors.\nLicensed under the Apache License, Version 2.0."},
    {"SQLite", "The author disclaims copyright to this source code. In place of a legal notice, here is a "
               "blessing:\nMay you do good and not evil."},
    {"SQLCipher", "Copyright (c) 2008-2023, Zetetic LLC.\nBuilt from source into the core. Redistribution and use "
                  "in source and binary forms, with or without modification, are permitted under the BSD-style "
                  "licence of SQLCipher."},
    {"libtomcrypt", "LibTomCrypt is public domain / licensed under the Unlicense."},
    {"OpenSSL", "Copyright (c) 1998-2024 The OpenSSL Project Authors.\nEncrypts the catalogue's pages through "
                "SQLCipher. Licensed under the Apache License, Version 2.0."},
    {"zlib", "Copyright (C) Jean-loup Gailly and Mark Adler.\nThis software is provided 'as-is', without any "
             "express or implied warranty."},
    {"yajl", "Copyright (c) Lloyd Hilaiel.\nPermission to use, copy, modify, and/or distribute this software for "
             "any purpose with or without fee is hereby granted (ISC licence)."},
    {"pugixml", "Copyright (C) Arseny Kapoulkine.\nLicensed under the MIT License."},
    {"libqrencode", "Copyright (C) Kentaro Fukuchi.\nUsed under the GNU Lesser General Public License version 2.1."},
    {"libsecret", "Copyright the libsecret authors.\nUsed under the GNU Lesser General Public License version 2.1."},
    {"GLib", "Copyright the GLib authors.\nUsed under the GNU Lesser General Public License version 2.1."},
    {"LibVLC", "Copyright the VideoLAN and VLC authors.\nUsed under the GNU Lesser General Public License version "
               "2.1 or later."},
    {"Vue", "Copyright (c) 2018-present, Yuxi (Evan) You and Vue contributors.\nServed by the web console. Licensed "
            "under the MIT License."},
    {"Roboto", "Copyright 2015 Google Inc.\nThe typeface of the user interface. Licensed under the Apache License, "
               "Version 2.0."},
    {"DejaVu fonts", "Copyright (c) 2003 by Bitstream, Inc. and the DejaVu authors.\nDraws the symbols that Roboto "
                     "lacks. Bitstream Vera licence; DejaVu changes are in the public domain."},
    {"Symbola", "Copyright (C) 2007-2015 George Douros.\nDraws the symbols that neither Roboto nor DejaVu has. "
                "Free for any use."},
    {"Material Icons", "Copyright Google LLC.\nLicensed under the Apache License, Version 2.0."},
};

#ifdef ORVEL_LICENCE_TEXTS
struct LicenceText {
  const char* name;
  const char* text;
};
// The full texts as this system's packages ship them, gathered when the
// build was configured (empty for a package that was not installed).
const LicenceText kLicenceTexts[] = {
#include ORVEL_LICENCE_TEXTS
};
#endif

// Returns an empty string when the build gathered no texts, when no entry has this name, or when
// the entry is blank; the caller treats these alike. The comparison is case-sensitive. Trimming
// removes blank lines around the text, so the caller controls the spacing.
QString fullLicenceText(const char* component) {
#ifdef ORVEL_LICENCE_TEXTS
  for (const LicenceText& l : kLicenceTexts) {
    if (qstrcmp(l.name, component) == 0) return QString::fromUtf8(l.text).trimmed();
  }
#else
  (void)component;
#endif
  return {};
}

// Each pair is a half-open range [from, to) of positions in `text`, in ascending order, as the
// layout's single forward pass over the ranges requires.
struct AcknowledgementsDoc {
  QString text;
  std::vector<std::pair<int, int>> licences;
};

const AcknowledgementsDoc& acknowledgementsDoc() {
  // The static local is built by the first call and lives until the program ends, so the
  // references handed out below stay valid.
  static const AcknowledgementsDoc doc = [] {
    AcknowledgementsDoc out;
    out.text = "\n# Acknowledgements\nThis project relies on many projects.  We'd like to thank them and "
               "acknowledge them below. \n";
    for (const Component& c : kComponents) {
      // The "## " must stand at the start of a line to be read as a heading, which is why a line
      // break comes before it.
      out.text += "\n## " + QString::fromUtf8(c.name) + "\n" + QString::fromUtf8(c.notice) + "\n";
      const QString full = fullLicenceText(c.name);
      // Without a full text, the short notice stands alone and no range is recorded.
      if (full.isEmpty()) continue;
      out.text += '\n';
      // The position is taken after the blank line is added, so the range begins exactly at the
      // start of a line. The layout tests line starts against the ranges.
      const int from = static_cast<int>(out.text.size());
      out.text += full + '\n';
      // The end includes the closing line break. With 101 characters before it, a licence of 50
      // gives the range 101 to 152, and 152 is where the next line starts, so the following
      // heading is read as markup again. A "# " inside the licence is not.
      out.licences.emplace_back(from, static_cast<int>(out.text.size()));
    }
    return out;
  }();
  return doc;
}

}  // namespace

// This text and the ranges below come from the same object. They must be used together, since the
// positions mean nothing in another text.
const QString& acknowledgementsText() { return acknowledgementsDoc().text; }

const std::vector<std::pair<int, int>>& acknowledgementsLicenceRanges() { return acknowledgementsDoc().licences; }

AcknowledgementsPage::AcknowledgementsPage(toolkit::WindowContext& context, QWidget* parent)
    : toolkit::View(parent), context_(context) {
  setObjectName("AcknowledgementsPage");
  setAutoFillBackground(true);
  // The selector uses the object name set above, so the white background applies to this page and
  // does not spread to its child widgets.
  setStyleSheet("#AcknowledgementsPage { background: white; }");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SmallAppBarOptions bar;
  bar.backIconColor = Qt::black;
  bar.titleColor = Qt::black;
  column->addWidget(buildSmallAppBarHeader(this, Qt::white, kInfoIcon, [this] {
    // The test keeps the icon from popping when the navigator has nothing to go back to.
    if (context_.navigator().canPop()) context_.navigator().pop();
  }, "Acknowledgements", bar));
  // One painted view: the full texts run to hundreds of kilobytes, which
  // a widget per line would take seconds to build on the GUI thread.
  text_ = new DocTextView(context, acknowledgementsText(), acknowledgementsLicenceRanges(), this);
  // The stretch of 1 gives the view the height that the header leaves over.
  column->addWidget(text_, 1);
  // The text view takes no focus of its own, so the keys are handled by this node on the page.
  node_ = new toolkit::FocusNode(this, "AcknowledgementsPageFocus");
  node_->setAutofocus(true);
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    // Acting on one phase alone keeps a single press from scrolling or popping twice.
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key)) {
      // When there is no page to return to, the key is reported as ignored rather than swallowed.
      if (!context_.navigator().canPop()) return toolkit::KeyResult::Ignored;
      context_.navigator().pop();
      return toolkit::KeyResult::Handled;
    }
    switch (event.key) {
      case Qt::Key_Up: scrollBy(-100); return toolkit::KeyResult::Handled;
      case Qt::Key_Down: scrollBy(100); return toolkit::KeyResult::Handled;
      case Qt::Key_PageUp: scrollBy(-300); return toolkit::KeyResult::Handled;
      case Qt::Key_PageDown: scrollBy(300); return toolkit::KeyResult::Handled;
      default: return toolkit::KeyResult::Ignored;
    }
  });
  // The page may be closed before the frame ends. The guarded pointer then becomes null and the
  // callback does nothing.
  QPointer<AcknowledgementsPage> self(this);
  addPostFrameCallback([self] {
    if (self) self->node_->requestFocus();
  });
}

// The page is made anew for each call, but the text is not: later pages reuse the stored document.
void AcknowledgementsPage::open(toolkit::WindowContext& context) {
  context.navigator().push(new AcknowledgementsPage(context),
                           toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/acknowledgements")});
}

int AcknowledgementsPage::scrollOffset() const { return text_->scrollOffset(); }

// The view limits the target to its range, so a step near an end is shortened: from offset 40, a
// step of -100 stops at 0.
void AcknowledgementsPage::scrollBy(int delta) { text_->scrollBy(delta); }

}  // namespace app
