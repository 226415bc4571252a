/*
 * Turns dialog templates into live dialogs and converts dialog units to pixels from a fixed
 * character size. Each Control points back at its ControlTemplate and the dialog keeps a reference
 * to the template, so the template passed in must outlive the dialog. Setters change state
 * silently, while type and click check visibility and kind, then call the handler.
 */
#include "platform/ui/Dialog.h"

#include <algorithm>
#include <cmath>

namespace vorna::ui {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int32_t mulDivRound(int64_t a, int64_t b, int64_t c) {
  const int64_t p = a * b;
  // Truncating division after adding half the divisor rounds to the nearest value: (9*13 + 4) / 8
  // = 15 for 14.6, and (-3*6 - 2) / 4 = -5 for -4.5, away from zero.
  const int64_t q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int32_t>(q);
}

// The longest prefix of s of at most n bytes that does not end inside a
// UTF-8 sequence.
std::string_view wholeCharacters(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  // s[n] is the first byte left out; while it continues a sequence, the
  // sequence it belongs to is left out whole (at most three steps back).
  size_t end = n;
  // Example: "aé" is 61 C3 A9; with n = 2, s[2] = A9 continues a sequence, so end steps back to 1
  // and only "a" is kept.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++i) --end;
  if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = n;  // not UTF-8: a plain byte cut
  return s.substr(0, end);
}

}  // namespace

SIZE templateCharSize(const DialogTemplate& t) {
  // A point size of zero or less falls back to 8 (6 x 13); at 10 points it is (60+4)/8 = 8 by
  // (130+4)/8 = 16.
  const int pt = t.pointSize > 0 ? t.pointSize : 8;
  return {mulDivRound(pt, 6, 8), mulDivRound(pt, 13, 8)};
}

SIZE dialogUnitsToPixels(SIZE units, SIZE ch) {
  // Example: 100 x 50 units at 6 x 13 give (600+2)/4 = 150 by (650+4)/8 = 81 pixels.
  return {mulDivRound(units.cx, ch.cx, 4), mulDivRound(units.cy, ch.cy, 8)};
}

RECT dialogUnitsToPixels(const RECT& r, SIZE ch) {
  return {mulDivRound(r.left, ch.cx, 4), mulDivRound(r.top, ch.cy, 8), mulDivRound(r.right, ch.cx, 4),
          mulDivRound(r.bottom, ch.cy, 8)};
}

Window::Window(Window* parent) : parent_(parent) {
  if (parent_) parent_->children_.push_back(this);
}

// Children that outlive their parent are orphaned, not deleted, and unregistering keeps the
// parent's list free of dangling pointers.
Window::~Window() {
  for (Window* c : children_) c->parent_ = nullptr;
  if (parent_) std::erase(parent_->children_, this);
}

Dialog::Dialog(Window* parent, const DialogTemplate& t, CommandHandler onCommand)
    : Window(parent), template_(t), onCommand_(std::move(onCommand)) {
  controls_.reserve(t.controls.size());
  for (const ControlTemplate& c : t.controls) controls_.push_back(Control{&c, c.text});
  // Edits start empty; their template text is their label's.
  for (Control& c : controls_)
    if (c.t->kind == ControlKind::Edit || c.t->kind == ControlKind::MultiLineEdit) c.text.clear();
  const SIZE px = dialogUnitsToPixels(SIZE{t.cx, t.cy}, templateCharSize(t));
  move(RECT{0, 0, px.cx, px.cy});
}

Dialog::Control* Dialog::find(int id) {
  // Labels and group boxes all carry kNoId, so they are never found; with duplicate ids the first
  // in template order wins.
  if (id == kNoId) return nullptr;
  for (Control& c : controls_)
    if (c.t->id == id) return &c;
  return nullptr;
}

const Dialog::Control* Dialog::find(int id) const { return const_cast<Dialog*>(this)->find(id); }

const ControlTemplate* Dialog::controlTemplate(int id) const {
  const Control* c = find(id);
  return c ? c->t : nullptr;
}

void Dialog::setText(int id, std::string_view text) {
  if (Control* c = find(id)) c->text = text;
}

void Dialog::setChecked(int id, bool on) {
  if (Control* c = find(id)) c->checked = on;
}

void Dialog::checkRadio(int id) {
  Control* c = find(id);
  if (!c) return;
  // Groups compare by text, so all radio buttons with an empty group form one group; other kinds
  // are just checked.
  if (c->t->kind == ControlKind::RadioButton) {
    for (Control& o : controls_)
      if (o.t->kind == ControlKind::RadioButton && std::string_view(o.t->group) == c->t->group) o.checked = false;
  }
  c->checked = true;
}

// The limit only cuts typed text; setText stores any length.
void Dialog::limitText(int id, size_t maxBytes) {
  if (Control* c = find(id)) c->limit = maxBytes;
}

std::string Dialog::text(int id) const {
  const Control* c = find(id);
  return c ? c->text : std::string();
}

std::string Dialog::text(int id, size_t bufferSize) const {
  // Zero leaves no room even for the terminator; bufferSize 3 on "aé" keeps 2 bytes, cut back to
  // "a".
  if (bufferSize == 0) return {};
  const Control* c = find(id);
  if (!c) return {};
  return std::string(wholeCharacters(c->text, bufferSize - 1));
}

bool Dialog::checked(int id) const {
  const Control* c = find(id);
  return c && c->checked;
}

bool Dialog::type(int id, std::string_view text) {
  Control* c = find(id);
  if (!c || !c->t->visible) return false;
  if (c->t->kind != ControlKind::Edit && c->t->kind != ControlKind::MultiLineEdit) return false;
  std::string next(wholeCharacters(text, c->limit));
  if (c->t->kind == ControlKind::Edit) {
    // A single-line edit keeps the first line only.
    const size_t nl = next.find_first_of("\r\n");
    if (nl != std::string::npos) next.resize(nl);
  }
  // Retyping the same text succeeds without EN_CHANGE.
  if (next == c->text) return true;
  c->text = std::move(next);
  if (onCommand_) onCommand_(id, EN_CHANGE);
  return true;
}

bool Dialog::click(int id) {
  Control* c = find(id);
  if (!c || !c->t->visible) return false;
  // A radio button sends BN_CLICKED even when already checked.
  switch (c->t->kind) {
    case ControlKind::CheckBox: c->checked = !c->checked; break;
    case ControlKind::RadioButton: checkRadio(id); break;
    case ControlKind::PushButton: break;
    default: return false;
  }
  if (onCommand_) onCommand_(id, BN_CLICKED);
  return true;
}

bool Dialog::isDialogMessage(const MSG& msg) const {
  // Only messages addressed to the dialog itself count; both ranges are inclusive.
  if (msg.hwnd != this) return false;
  return (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
         (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
}

std::u16string_view loadString(std::span<const StringResource> table, int id) {
  for (const StringResource& s : table)
    if (s.id == id) return s.text;
  return {};
}

std::string describe(const Dialog& d) {
  std::string out;
  const auto& controls = d.dialogTemplate().controls;
  for (const ControlTemplate& c : controls) {
    if (!c.visible) continue;
    std::string line(c.group[0] && c.kind != ControlKind::GroupBox ? "  " : "");
    // Only controls with an id show it: a checked box 12 "Sound" inside a group lists as "  12 [x]
    // Sound".
    const std::string idText = c.id == kNoId ? std::string() : std::to_string(c.id) + " ";
    switch (c.kind) {
      case ControlKind::GroupBox: line += "[" + std::string(c.text) + "]"; break;
      case ControlKind::Label: line += c.text; break;
      case ControlKind::Edit:
      case ControlKind::MultiLineEdit: line += idText + c.text + " \"" + d.text(c.id) + "\""; break;
      case ControlKind::RadioButton: line += idText + (d.checked(c.id) ? "(x) " : "( ) ") + c.text; break;
      case ControlKind::CheckBox: line += idText + (d.checked(c.id) ? "[x] " : "[ ] ") + c.text; break;
      case ControlKind::PushButton: line += idText + "<" + c.text + ">"; break;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace vorna::ui
