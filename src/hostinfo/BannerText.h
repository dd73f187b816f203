#pragma once

// Texts that open ports send about themselves (page titles, Server headers,
// certificate names, SSH version lines) are hostile input: they are shown in
// the list and matched by the kind rules, so they reach us bounded and free of
// anything a display or a terminal would act on.

#include <QByteArrayView>
#include <QString>

namespace vantor::hostinfo {

// The most characters of a title, a Server header or a certificate name kept.
inline constexpr qsizetype kBannerTextLimit = 128;
// An SSH version line is at most this many bytes, its CR LF included.
inline constexpr qsizetype kSshBannerLimit = 255;

// Control and format characters (C0, DEL, C1, bidirectional overrides, ...)
// dropped, every run of white space one blank, trimmed, then cut to limit
// characters without splitting a surrogate pair.
QString CleanBannerText(const QString& text, qsizetype limit = kBannerTextLimit);

// Replaces the character references of an HTML text ("&amp;", "&#233;",
// "&#xE9;" and the few named ones pages put in titles) in one pass, so that
// "&amp;lt;" stays "&lt;". A reference to no valid character, or an unknown
// name, is left as it stands.
QString DecodeHtmlEntities(const QString& text);

// The version line an SSH server sends first ("SSH-2.0-OpenSSH_9.2p1"):
// empty unless the bytes hold a whole first line, ended by LF within
// kSshBannerLimit bytes, that starts with "SSH-".
QString ParseSshBanner(QByteArrayView received);

}  // namespace vantor::hostinfo
