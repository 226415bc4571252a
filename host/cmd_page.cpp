// vorna page EFFECT [--bag FILE] [--set CONTROL_ID=VALUE]... [--apply] [--save-bag FILE]
// Opens an effect's property page without a window system: the page fills
// from the effect, its dialog is printed as text, each --set stands for the
// user's input to one control, --apply presses the frame's Apply button, and
// the effect's persisted properties can be written as a bag file.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/bag.h"
#include "host/cli.h"
#include "host/effect_client.h"
#include "host/output_file.h"
#include "host/render.h"
#include "platform/com/Activation.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Registry.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Unknown.h"
#include "platform/com/Utf.h"
#include "platform/com/Variant.h"
#include "platform/com/hresult.h"
#include "platform/ui/PropertyFrame.h"

namespace vorna::host {

namespace {

struct PageOptions {
  std::string effect;
  std::string bagPath;
  std::vector<std::string> sets;
  bool apply = false;
  std::string saveBagPath;
};

// A bag that gives nothing and keeps every name it is asked for with the
// value it was offered. Loading an effect from it walks the effect's property
// map and reads each persisted property through IDispatch without changing
// any: the host's way to save, since the effects' own Save is E_FAIL.
class RecordingBag final : public com::CUnknown, public IPropertyBag {
 public:
  RecordingBag() : CUnknown(nullptr) {}
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IPropertyBag::iid) return com::getInterface(static_cast<IPropertyBag*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (name && value) {
      entries.emplace_back(com::utf16ToUtf8(std::u16string_view(name)).value_or("?"), com::variantText(*value));
    }
    return E_INVALIDARG;  // no value: the property keeps its own
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override { return E_FAIL; }
  std::vector<std::pair<std::string, std::string>> entries;
};

std::string persistedText(IDispatch* effect) {
  com::ComPtr<IPersistPropertyBag> persist;
  if (FAILED(effect->QueryInterface(IPersistPropertyBag::iid, persist.outVoid()))) {
    throw CommandError("--save-bag", "the effect cannot be loaded from a bag, so it names no persisted properties");
  }
  auto* bag = new RecordingBag;
  bag->NonDelegatingAddRef();
  const HRESULT hr = persist->Load(bag, nullptr);
  std::string text;
  for (const auto& [name, value] : bag->entries) text += name + " = " + value + "\n";
  bag->NonDelegatingRelease();
  if (FAILED(hr))
    throw CommandError("--save-bag", "reading the effect's properties failed: " + std::string(hresultName(hr)));
  return text;
}

// One --set: EN_CHANGE for an edit (the value typed over its text), a click
// for a button; a check box is clicked when its mark differs from the value.
void applyInput(ui::Dialog& d, const std::string& assignment) {
  const size_t eq = assignment.find('=');
  int id = 0;
  const char* end = assignment.data() + (eq == std::string::npos ? assignment.size() : eq);
  const auto [ptr, ec] = std::from_chars(assignment.data(), end, id);
  if (eq == std::string::npos || ec != std::errc() || ptr != end) {
    throw CommandError("--set " + assignment, "expected CONTROL_ID=VALUE with a numeric control id", kExitUsage);
  }
  const std::string value = assignment.substr(eq + 1);
  const ui::ControlTemplate* c = d.controlTemplate(id);
  if (!c || id == ui::kNoId || !c->visible) {
    throw CommandError("--set " + assignment, "the page has no control " + std::to_string(id) + " a user can reach",
                       kExitUsage);
  }
  bool taken = false;
  switch (c->kind) {
    case ui::ControlKind::Edit:
    case ui::ControlKind::MultiLineEdit: taken = d.type(id, value); break;
    case ui::ControlKind::RadioButton:
    case ui::ControlKind::PushButton:
      if (value != "1") {
        throw CommandError("--set " + assignment, "a button is pressed with the value 1", kExitUsage);
      }
      taken = d.click(id);
      break;
    case ui::ControlKind::CheckBox:
      if (value != "0" && value != "1") {
        throw CommandError("--set " + assignment, "a check box takes 0 or 1", kExitUsage);
      }
      taken = d.checked(id) == (value == "1") || d.click(id);
      break;
    default: break;
  }
  if (!taken) {
    throw CommandError("--set " + assignment, "control " + std::to_string(id) + " takes no input", kExitUsage);
  }
}

void runPage(const PageOptions& opts, const GlobalOptions& global) {
  std::vector<BagEntry> entries;
  if (!opts.bagPath.empty()) entries = readBagFile(opts.bagPath);
  if (!opts.saveBagPath.empty() && !opts.bagPath.empty()) {
    refuseOutputOverInput({opts.bagPath}, {opts.saveBagPath}, "--save-bag");
  }
  const std::string registry = global.registryPath.empty() ? com::registryPath() : global.registryPath;
  EffectClient client;
  createEffect(client, opts.effect, registry, opts.effect);
  // The bag is read as render reads it: each value as its property's type.
  if (!entries.empty()) applyBag(client, entries, opts.bagPath);
  IDispatch* effect = client.dispatch();

  com::ComPtr<ISpecifyPropertyPages> specify;
  CAUUID pages{};
  if (FAILED(effect->QueryInterface(ISpecifyPropertyPages::iid, specify.outVoid())) ||
      FAILED(specify->GetPages(&pages)) || pages.cElems == 0) {
    CoTaskMemFree(pages.pElems);
    throw CommandError(opts.effect, "the effect names no property page");
  }
  const CLSID pageClsid = pages.pElems[0];
  CoTaskMemFree(pages.pElems);
  com::ComPtr<IPropertyPage> page;
  std::string why;
  HRESULT hr = com::createInstance(pageClsid, nullptr, IPropertyPage::iid, page.outVoid(), registry, &why);
  if (FAILED(hr)) {
    throw CommandError(opts.effect,
                       why.empty() ? "cannot create its property page: " + std::string(hresultName(hr)) : why);
  }

  ui::PropertyFrame frame;
  hr = frame.open(page.get(), {effect});
  if (FAILED(hr) || !frame.dialog()) {
    throw CommandError(opts.effect,
                       "its property page does not open: " + std::string(hresultName(FAILED(hr) ? hr : E_FAIL)));
  }
  ui::Dialog& dialog = *frame.dialog();
  std::printf("%s\n%s", com::utf16ToUtf8(frame.title()).value_or("?").c_str(), ui::describe(dialog).c_str());
  if (opts.sets.empty() && !opts.apply) {
    frame.close();
  } else {
    for (const std::string& s : opts.sets) applyInput(dialog, s);
    if (opts.apply) frame.apply();
    std::printf("\n%s%s", opts.apply ? "After Apply:\n" : "After input (not applied):\n", ui::describe(dialog).c_str());
    frame.close();
  }
  if (!opts.saveBagPath.empty()) writeTextFile(opts.saveBagPath, persistedText(effect));
}

}  // namespace

void addPageCommand(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("page", "Show an effect's property page as text, give it input and apply it");
  auto opts = std::make_shared<PageOptions>();
  cmd->add_option("EFFECT", opts->effect, "Effect alias (film, text, image) or ProgID")->required();
  cmd->add_option("--bag", opts->bagPath, "Property bag the effect is loaded from: lines 'Persisted Name = value'");
  cmd->add_option("--set", opts->sets,
                  "CONTROL_ID=VALUE: text typed into an edit, or 1 to press a button (0/1 for a check box); "
                  "in order (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_flag("--apply", opts->apply, "Press Apply after the input");
  cmd->add_option("--save-bag", opts->saveBagPath,
                  "Write the effect's persisted properties as a bag file afterwards (Duration is not persisted)");
  cmd->callback([opts, &global] { runPage(*opts, global); });
}

}  // namespace vorna::host
