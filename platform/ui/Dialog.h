// Dialogs without a window system: templates as data, dialogs that hold the
// state of their controls (edit text, check marks, radio groups) and tell
// their owner about changes the way the platform's dialogs do (EN_CHANGE for
// an edit whose text changed, BN_CLICKED for a clicked button).
//
// A control's input methods (type, click) stand for the user; the plain
// setters stand for the program and send nothing, so filling a dialog from
// data never looks like a user's change.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::ui {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

// Notification codes carried with a control's command.
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t EN_CHANGE = 0x300;

// Message ranges a dialog handles itself (keyboard and mouse input).
constexpr UINT WM_KEYFIRST = 0x100;
constexpr UINT WM_KEYLAST = 0x109;
constexpr UINT WM_MOUSEFIRST = 0x200;
constexpr UINT WM_MOUSELAST = 0x20E;

struct RECT {
  int32_t left, top, right, bottom;
};

struct SIZE {
  int32_t cx, cy;
};

enum class ControlKind { Label, GroupBox, Edit, MultiLineEdit, RadioButton, CheckBox, PushButton };

// The id of labels and group boxes, which nothing refers to.
constexpr int kNoId = -1;

// One control of a template, in dialog units. Radio buttons with the same
// group form one group: checking one unchecks the others.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;   // label or initial text; never null
  const char* group;  // the group box the control sits in; "" for none
  int x, y, cx, cy;
  bool visible;
};

struct DialogTemplate {
  int id;      // resource number
  int cx, cy;  // size in dialog units
  const char* font;
  int pointSize;
  std::span<const ControlTemplate> controls;
};

// Width and height of the average character of a font, the base of dialog
// units. There is no font rasteriser behind dialogs, so the size is fixed:
// 6 x 13 pixels at 8 points (96 dots per inch), scaled linearly (rounded)
// for other sizes, whatever the face.
SIZE templateCharSize(const DialogTemplate& t);
// Dialog units to pixels: x * charWidth / 4 and y * charHeight / 8, rounded
// to the nearest pixel (halves away from zero).
SIZE dialogUnitsToPixels(SIZE units, SIZE charSize);
RECT dialogUnitsToPixels(const RECT& units, SIZE charSize);

// A window: a rectangle in its parent's pixels, shown or hidden, with child
// windows. Parents do not own their children.
class Window {
 public:
  explicit Window(Window* parent = nullptr);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Window* parent() const { return parent_; }
  const std::vector<Window*>& children() const { return children_; }
  const RECT& rect() const { return rect_; }
  void move(const RECT& r) { rect_ = r; }
  bool visible() const { return visible_; }
  void show(bool on) { visible_ = on; }

 private:
  Window* parent_;
  std::vector<Window*> children_;
  RECT rect_{0, 0, 0, 0};
  bool visible_ = false;
};

using HWND = Window*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A dialog created from a template as a child of parent, hidden, at the
// template's size in pixels.
class Dialog : public Window {
 public:
  // Receives (control id, notification code) for every change a user makes.
  using CommandHandler = std::function<void(int id, uint16_t code)>;

  Dialog(Window* parent, const DialogTemplate& t, CommandHandler onCommand);

  const DialogTemplate& dialogTemplate() const { return template_; }
  bool hasControl(int id) const { return find(id) != nullptr; }
  const ControlTemplate* controlTemplate(int id) const;

  // Program side: no notifications.
  void setText(int id, std::string_view text);
  void setChecked(int id, bool on);
  // Checks id and unchecks the other buttons of its radio group.
  void checkRadio(int id);
  // Most bytes an edit takes from typing (the platform's 30000 by default).
  void limitText(int id, size_t maxBytes);

  // The whole text of a control ("" for an unknown id).
  std::string text(int id) const;
  // The text as read into a buffer of bufferSize bytes with its terminating
  // zero: at most bufferSize - 1 bytes, cut back to a whole UTF-8 character.
  std::string text(int id, size_t bufferSize) const;
  bool checked(int id) const;

  // User side. type replaces an edit's text (cut to its limit) and sends
  // EN_CHANGE when the text changed; click toggles a check box, checks a
  // radio button (unchecking its group) and sends BN_CLICKED. Input to an
  // unknown, hidden or unsuitable control is ignored: false.
  bool type(int id, std::string_view text);
  bool click(int id);

  // The dialog's own handling of keyboard and mouse messages addressed to
  // it: true when it took the message.
  bool isDialogMessage(const MSG& msg) const;

 private:
  struct Control {
    const ControlTemplate* t;
    std::string text;
    bool checked = false;
    size_t limit = 30000;
  };
  Control* find(int id);
  const Control* find(int id) const;

  const DialogTemplate& template_;
  CommandHandler onCommand_;
  std::vector<Control> controls_;
};

// A string table: resource numbers to texts.
struct StringResource {
  int id;
  const char16_t* text;
};

// The text of id; empty when the table has none.
std::u16string_view loadString(std::span<const StringResource> table, int id);

// The listing of a dialog for people: one line per control in template
// order, indented under its group box, with edit texts in quotes and
// "(x)"/"( )" for radio buttons, "[x]"/"[ ]" for check boxes.
std::string describe(const Dialog& d);

}  // namespace vorna::ui
