/*
 * Shows the last frame's nodes to assistive technology as ATK objects. showAccessibleNodes puts
 * the new nodes into the shared `tree`, then either signals the differences on the existing
 * objects or replaces them all; the ATK callbacks look their node up in `tree` by index when
 * asked. Presses, focus and edits travel the other way through `tree.ask` and change nothing here,
 * so their effect is seen once a later call brings new nodes. `tree` has no lock: all of this must
 * run on one thread.
 */
#include "ui/accessible_atk.h"

#include <atk/atk.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ondrel {

namespace {

// One GObject type for all three kinds; what a node says lives in `tree`.
enum class Kind { Application, Window, Node };

// GObject allocates this struct by its registered size and treats its start as the AtkObject, so
// `parent` has to stay the first member; the cast in self() depends on it too.
struct OndrelAccessible {
    AtkObject parent;
    Kind kind;
    // The position in both tree.nodes and tree.objects; unused for the application and the window.
    size_t index;
};

struct OndrelAccessibleClass {
    AtkObjectClass parent;
};

// objects[i] stands for nodes[i]. The two differ in length only while replaceObjects runs, since
// the nodes are exchanged first. `objects` owns one reference to each entry, given up in
// replaceObjects.
struct Tree {
    AtkObject* application = nullptr;
    AtkObject* window = nullptr;
    std::vector<AtkObject*> objects;
    std::vector<AccessibleNode> nodes;
    ImVec2 origin;
    // Empty until setAccessibleRequests is called, so it is tested before each use.
    std::function<void(AccessibleRequest)> ask;
};

Tree tree;

constexpr const char* kName = "Ondrel Launcher";

GType ondrelAccessibleType();
GType ondrelEntryType();

OndrelAccessible* self(gpointer object) {
    return reinterpret_cast<OndrelAccessible*>(object);
}

// Null for the application, the window and an index past the end. A client may hold an object
// longer than the screen keeps it: one with index 5 finds nothing once only 3 nodes are left, and
// the callbacks then answer with neutral values. The pointer holds until tree.nodes is next
// exchanged.
const AccessibleNode* nodeOf(gpointer object) {
    const OndrelAccessible* o = self(object);
    if (o->kind != Kind::Node || o->index >= tree.nodes.size()) return nullptr;
    return &tree.nodes[o->index];
}

AtkRole roleOf(ControlRole role) {
    switch (role) {
    case ControlRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case ControlRole::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case ControlRole::CheckBox: return ATK_ROLE_CHECK_BOX;
    case ControlRole::TextEntry: return ATK_ROLE_ENTRY;
    case ControlRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case ControlRole::Label: return ATK_ROLE_LABEL;
    }
    return ATK_ROLE_UNKNOWN;
}

// Guards presses and text edits. grabFocus asks only for an id, so a disabled control may be given
// the focus but not pressed.
bool actionable(const AccessibleNode& n) {
    return n.control.id != 0 && n.control.enabled && n.control.role != ControlRole::ProgressBar &&
           n.control.role != ControlRole::Label;
}

// AtkObject.
const gchar* getName(AtkObject* object) {
    if (self(object)->kind != Kind::Node) return kName;
    const AccessibleNode* n = nodeOf(object);
    // ATK doesn't free this string; it belongs to the node and lasts until the nodes are
    // exchanged.
    return n ? n->control.name.c_str() : "";
}

const gchar* getDescription(AtkObject* object) {
    const AccessibleNode* n = nodeOf(object);
    return n ? n->text.c_str() : "";
}

gint getChildCount(AtkObject* object) {
    switch (self(object)->kind) {
    case Kind::Application: return 1;
    case Kind::Window: return static_cast<gint>(tree.objects.size());
    case Kind::Node: return 0;
    }
    return 0;
}

AtkObject* refChild(AtkObject* object, gint i) {
    AtkObject* child = nullptr;
    if (self(object)->kind == Kind::Application && i == 0) child = tree.window;
    if (self(object)->kind == Kind::Window && i >= 0 && static_cast<size_t>(i) < tree.objects.size()) {
        child = tree.objects[static_cast<size_t>(i)];
    }
    // ATK's ref_child hands the caller a reference of its own, so the one held in `tree` isn't
    // given away.
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint getIndexInParent(AtkObject* object) {
    return self(object)->kind == Kind::Node ? static_cast<gint>(self(object)->index) : 0;
}

AtkRole getRole(AtkObject* object) {
    switch (self(object)->kind) {
    case Kind::Application: return ATK_ROLE_APPLICATION;
    case Kind::Window: return ATK_ROLE_FRAME;
    case Kind::Node: break;
    }
    const AccessibleNode* n = nodeOf(object);
    return n ? roleOf(n->control.role) : ATK_ROLE_UNKNOWN;
}

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = atk_state_set_new();
    if (self(object)->kind == Kind::Window) {
        for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING,
                               ATK_STATE_ACTIVE}) {
            atk_state_set_add_state(set, s);
        }
    }
    const AccessibleNode* n = nodeOf(object);
    // The window leaves here with the states set above, and the application with none.
    if (!n) return set;
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (n->control.showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
    if (n->control.enabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    // Follows the id and not `enabled`, in step with what grabFocus accepts.
    if (n->control.id != 0) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (n->control.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (n->control.role == ControlRole::CheckBox || n->control.role == ControlRole::RadioButton) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (n->control.checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    if (n->control.role == ControlRole::TextEntry) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    }
    return set;
}

// AtkAction: the one default action, a click.
gint getActionCount(AtkAction* action) {
    const AccessibleNode* n = nodeOf(action);
    return n && actionable(*n) ? 1 : 0;
}

gboolean doAction(AtkAction* action, gint i) {
    const AccessibleNode* n = nodeOf(action);
    if (!n || i != 0 || !actionable(*n) || !tree.ask) return FALSE;
    tree.ask({AccessibleRequest::Kind::Press, n->control.id, {}});
    // TRUE means that the press was handed on, not that it has been carried out.
    return TRUE;
}

const gchar* getActionName(AtkAction* action, gint i) {
    return i == 0 && getActionCount(action) == 1 ? "click" : nullptr;
}

void initAction(AtkActionIface* iface) {
    iface->get_n_actions = getActionCount;
    iface->do_action = doAction;
    iface->get_name = getActionName;
}

// AtkComponent: where a node is on the screen.
void getExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    const AccessibleNode* n = nodeOf(component);
    if (!n) return;
    // Node rectangles are in window pixels. With the origin at x 100, a control at 40 is reported
    // at 140 on the screen and at 40 within the window.
    const ImVec2 at = coords == ATK_XY_WINDOW ? ImVec2(0, 0) : tree.origin;
    *x = static_cast<gint>(at.x + n->control.min.x);
    *y = static_cast<gint>(at.y + n->control.min.y);
    *width = static_cast<gint>(n->control.max.x - n->control.min.x);
    *height = static_cast<gint>(n->control.max.y - n->control.min.y);
}

// As Tab would: the focus and its ring on the control.
gboolean grabFocus(AtkComponent* component) {
    const AccessibleNode* n = nodeOf(component);
    if (!n || n->control.id == 0 || !tree.ask) return FALSE;
    tree.ask({AccessibleRequest::Kind::Focus, n->control.id, {}});
    return TRUE;
}

void initComponent(AtkComponentIface* iface) {
    iface->get_extents = getExtents;
    iface->grab_focus = grabFocus;
}

// AtkValue: a progress bar's percentage and its figures.
void getValueAndText(AtkValue* value, gdouble* current, gchar** text) {
    const AccessibleNode* n = nodeOf(value);
    *current = n ? n->control.value : 0.0;
    // The caller frees the text, hence the copy; it may also pass null when it wants the number
    // alone.
    if (text) *text = g_strdup(n ? n->text.c_str() : "");
}

AtkRange* getRange(AtkValue*) {
    return atk_range_new(0.0, 100.0, nullptr);
}

void getCurrentValue(AtkValue* value, GValue* out) {
    const AccessibleNode* n = nodeOf(value);
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, n ? n->control.value : 0.0);
}

void getMinimumValue(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 0.0);
}

void getMaximumValue(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 100.0);
}

void initValue(AtkValueIface* iface) {
    iface->get_value_and_text = getValueAndText;
    iface->get_range = getRange;
    iface->get_current_value = getCurrentValue;
    iface->get_minimum_value = getMinimumValue;
    iface->get_maximum_value = getMaximumValue;
}

// AtkText (text entries): what the entry holds and its caret, offsets in
// characters.
const std::string& entryText(gpointer object) {
    // Lets a reference be returned when there is no node. A reference to a node's text dies with
    // the next exchange of nodes, so the editing functions work on a copy.
    static const std::string none;
    const AccessibleNode* n = nodeOf(object);
    return n ? n->text : none;
}

gint characterCount(const std::string& text) {
    // Counts characters, not bytes: "é" takes two bytes in UTF-8 and counts as one.
    return static_cast<gint>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

// The byte where character `offset` starts, clamped into the text.
size_t byteAt(const std::string& text, gint offset) {
    // g_utf8_offset_to_pointer checks no bounds, so the clamp keeps it inside the text. In "aéb",
    // offset 2 gives byte 3, and offset 9 is clamped to 3 and gives byte 4, the end.
    const gint clamped = std::clamp(offset, 0, characterCount(text));
    return static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), clamped) - text.c_str());
}

gchar* textBetween(const std::string& text, gint start, gint end) {
    // A negative end means the end of the text. An end before the start gives an empty string, as
    // `to` is raised to `from`. The caller frees the result.
    if (end < 0) end = characterCount(text);
    const size_t from = byteAt(text, start);
    const size_t to = std::max(from, byteAt(text, end));
    return g_strndup(text.c_str() + from, to - from);
}

gchar* getText(AtkText* text, gint start, gint end) {
    return textBetween(entryText(text), start, end);
}

gint getCharacterCount(AtkText* text) {
    return characterCount(entryText(text));
}

gint getCaretOffset(AtkText* text) {
    const AccessibleNode* n = nodeOf(text);
    return n ? n->control.caret : 0;
}

gunichar getCharacterAtOffset(AtkText* text, gint offset) {
    const std::string& t = entryText(text);
    if (offset < 0 || offset >= characterCount(t)) return 0;
    return g_utf8_get_char(t.c_str() + byteAt(t, offset));
}

// The character, word (between spaces) or, for lines and more, the whole
// one-line text around `offset`.
gchar* getStringAtOffset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    const std::string& t = entryText(text);
    const gint count = characterCount(t);
    *start = 0;
    *end = count;
    // At the very end of the text both offsets equal `count`, and the result is empty.
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = std::clamp(offset, 0, count);
        *end = std::min(*start + 1, count);
    } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
        // In "play the game", offset 6 walks back to 5 and then forward to 8, giving "the". On the
        // space at offset 4 the walk back starts from the "y", so the result is the word before
        // it, "play".
        const auto spaceAt = [&](gint i) { return getCharacterAtOffset(text, i) == ' '; };
        *start = std::clamp(offset, 0, count);
        while (*start > 0 && !spaceAt(*start - 1)) --*start;
        *end = *start;
        while (*end < count && !spaceAt(*end)) ++*end;
    }
    return textBetween(t, *start, *end);
}

void initText(AtkTextIface* iface) {
    iface->get_text = getText;
    iface->get_character_count = getCharacterCount;
    iface->get_caret_offset = getCaretOffset;
    iface->get_character_at_offset = getCharacterAtOffset;
    iface->get_string_at_offset = getStringAtOffset;
}

// AtkEditableText: the entry's new text typed into it by the frame loop.
void askText(gpointer object, std::string text) {
    // Sends the whole new text and leaves the node as it is; the text-changed signals come from
    // tellTextChange when the node returns with it. An entry that is disabled or has no id drops
    // the edit.
    const AccessibleNode* n = nodeOf(object);
    if (!n || !actionable(*n) || !tree.ask) return;
    tree.ask({AccessibleRequest::Kind::SetText, n->control.id, std::move(text)});
}

void setTextContents(AtkEditableText* editable, const gchar* text) {
    askText(editable, text ? text : "");
}

void insertText(AtkEditableText* editable, const gchar* text, gint length, gint* position) {
    if (!text) return;
    // ATK gives `length` in bytes, or a negative value for text ended by a null byte, while
    // `position` counts characters.
    const std::string inserted(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
    std::string now = entryText(editable);
    const gint at = std::clamp(position ? *position : 0, 0, characterCount(now));
    now.insert(byteAt(now, at), inserted);
    // Moves the caller's position past the insertion: "né" put in at 2 leaves it at 4, though
    // three bytes were added.
    if (position) *position = at + characterCount(inserted);
    askText(editable, std::move(now));
}

void deleteText(AtkEditableText* editable, gint start, gint end) {
    std::string now = entryText(editable);
    if (end < 0) end = characterCount(now);
    const size_t from = byteAt(now, start);
    const size_t to = byteAt(now, end);
    // An empty or reversed range sends no request. In "abcd", 1 to 3 leaves "ad".
    if (to <= from) return;
    now.erase(from, to - from);
    askText(editable, std::move(now));
}

void initEditableText(AtkEditableTextIface* iface) {
    iface->set_text_contents = setTextContents;
    iface->insert_text = insertText;
    iface->delete_text = deleteText;
}

// Replaces these slots of AtkObject's class; the others keep their inherited functions. The entry
// type registers no class function of its own and inherits these.
void initClass(gpointer klass, gpointer) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = getName;
    atk->get_description = getDescription;
    atk->get_n_children = getChildCount;
    atk->ref_child = refChild;
    atk->get_index_in_parent = getIndexInParent;
    atk->get_role = getRole;
    atk->ref_state_set = refStateSet;
}

// `init` fills interface `iface` of `type`.
template <typename Iface, void (*init)(Iface*)>
void addInterface(GType type, GType iface) {
    // `init` is a template argument, not a capture, so the lambda can turn into the plain function
    // pointer GLib wants.
    const GInterfaceInfo info{[](gpointer table, gpointer) { init(static_cast<Iface*>(table)); }, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &info);
}

GType ondrelAccessibleType() {
    static GType type = 0;
    // GLib refuses a second registration of the same type name, so the id is kept from the first
    // call.
    if (type != 0) return type;
    const GTypeInfo info{sizeof(OndrelAccessibleClass), nullptr, nullptr, initClass, nullptr, nullptr,
                         sizeof(OndrelAccessible), 0, nullptr, nullptr};
    type = g_type_register_static(ATK_TYPE_OBJECT, "OndrelAccessible", &info, GTypeFlags(0));
    addInterface<AtkActionIface, initAction>(type, ATK_TYPE_ACTION);
    addInterface<AtkComponentIface, initComponent>(type, ATK_TYPE_COMPONENT);
    addInterface<AtkValueIface, initValue>(type, ATK_TYPE_VALUE);
    return type;
}

// Text entries: the same object with text and its editing.
GType ondrelEntryType() {
    static GType type = 0;
    if (type != 0) return type;
    const GTypeInfo info{sizeof(OndrelAccessibleClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                         sizeof(OndrelAccessible), 0, nullptr, nullptr};
    // Deriving from the plain type brings its class functions and its action, component and value
    // interfaces along, and the same instance struct lets self() serve both types.
    type = g_type_register_static(ondrelAccessibleType(), "OndrelAccessibleEntry", &info, GTypeFlags(0));
    addInterface<AtkTextIface, initText>(type, ATK_TYPE_TEXT);
    addInterface<AtkEditableTextIface, initEditableText>(type, ATK_TYPE_EDITABLE_TEXT);
    return type;
}

// For a node, tree.nodes must already hold `index`, since its role picks the GObject type. An
// object can't change type later, which is one reason why a changed role calls for new objects.
AtkObject* makeObject(Kind kind, size_t index, AtkObject* parent) {
    const bool entry = kind == Kind::Node && tree.nodes[index].control.role == ControlRole::TextEntry;
    auto* object =
        static_cast<OndrelAccessible*>(g_object_new(entry ? ondrelEntryType() : ondrelAccessibleType(), nullptr));
    // GObject hands out zeroed memory, in which every object would pass for Kind::Application.
    // Both fields are therefore set before ATK is given the object.
    object->kind = kind;
    object->index = index;
    AtkObject* atk = ATK_OBJECT(object);
    atk_object_initialize(atk, nullptr);
    if (parent) atk_object_set_parent(atk, parent);
    return atk;
}

// The same objects serve when the screen keeps its controls in their order.
bool sameShape(const std::vector<AccessibleNode>& a, const std::vector<AccessibleNode>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The role decides the object's type, and tellChanges has no signal for a new name, so a
        // difference in either means new objects. Ids, texts and states may differ, as they are
        // read afresh through the index.
        if (a[i].control.role != b[i].control.role || a[i].control.name != b[i].control.name) return false;
    }
    return true;
}

// An entry's new text as the old one removed and the new one inserted.
void tellTextChange(AtkObject* object, const std::string& was, const std::string& now) {
    // Lengths are in characters: "ab" becoming "abc" is told as 2 removed at 0, then 3 inserted at
    // 0. An empty side sends no signal.
    if (was == now) return;
    if (!was.empty()) g_signal_emit_by_name(object, "text-remove", 0, characterCount(was), was.c_str());
    if (!now.empty()) g_signal_emit_by_name(object, "text-insert", 0, characterCount(now), now.c_str());
}

// Needs `before` to have passed sameShape, as all three lists are walked with one index.
// tree.nodes is already the new list, so a listener that asks back from within a signal gets the
// new state.
void tellChanges(const std::vector<AccessibleNode>& before) {
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const DrawnControl& was = before[i].control;
        const DrawnControl& now = tree.nodes[i].control;
        AtkObject* object = tree.objects[i];
        if (was.checked != now.checked) atk_object_notify_state_change(object, ATK_STATE_CHECKED, now.checked);
        if (was.enabled != now.enabled) atk_object_notify_state_change(object, ATK_STATE_ENABLED, now.enabled);
        if (was.showing != now.showing) atk_object_notify_state_change(object, ATK_STATE_SHOWING, now.showing);
        if (now.role == ControlRole::TextEntry) {
            tellTextChange(object, before[i].text, tree.nodes[i].text);
            // Sent after the text signals, so that the offset refers to text the listener already
            // knows.
            if (was.caret != now.caret) g_signal_emit_by_name(object, "text-caret-moved", now.caret);
        } else if (was.value != now.value || before[i].text != tree.nodes[i].text) {
            g_signal_emit_by_name(object, "value-changed", now.value, tree.nodes[i].text.c_str());
        }
    }
    // Focus last: a reader speaks the newly focused control after the rest.
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        // Losses get a loop of their own, so that focus moving from control 5 up to control 2 is
        // still told as lost before it is told as gained.
        if (before[i].control.focused && !tree.nodes[i].control.focused) {
            atk_object_notify_state_change(tree.objects[i], ATK_STATE_FOCUSED, FALSE);
        }
    }
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        if (!before[i].control.focused && tree.nodes[i].control.focused) {
            atk_object_notify_state_change(tree.objects[i], ATK_STATE_FOCUSED, TRUE);
        }
    }
}

void replaceObjects() {
    // Goes backwards so that each index told is still true after the removals before it: three
    // objects go as 2, 1, 0. The signal comes before the unref because it passes the object on.
    for (size_t i = tree.objects.size(); i-- > 0;) {
        g_signal_emit_by_name(tree.window, "children-changed::remove", static_cast<guint>(i), tree.objects[i]);
        g_object_unref(tree.objects[i]);
    }
    tree.objects.clear();
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        // Stored before the signal, so that a listener which answers by asking the window for
        // child i finds it.
        tree.objects.push_back(makeObject(Kind::Node, i, tree.window));
        g_signal_emit_by_name(tree.window, "children-changed::add", static_cast<guint>(i), tree.objects[i]);
    }
    // Waits until all the objects are in place, so that a listener told of the focus sees the
    // complete list.
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        if (tree.nodes[i].control.focused) atk_object_notify_state_change(tree.objects[i], ATK_STATE_FOCUSED, TRUE);
    }
}

}  // namespace

AtkObject* accessibleApplication() {
    // The two are made together, so a set `application` implies a set `window`.
    if (!tree.application) {
        tree.application = makeObject(Kind::Application, 0, nullptr);
        tree.window = makeObject(Kind::Window, 0, tree.application);
    }
    return tree.application;
}

void setAccessibleRequests(std::function<void(AccessibleRequest)> ask) {
    // Replaces the earlier receiver. An empty function switches requests off: presses and focus
    // then return FALSE, and edits are dropped.
    tree.ask = std::move(ask);
}

void showAccessibleNodes(std::vector<AccessibleNode> nodes, ImVec2 origin, const std::string& announcement) {
    // The window must exist before anything below signals on it or gives it children.
    accessibleApplication();
    tree.origin = origin;
    // The new nodes go in before any signal, since makeObject and the callbacks read tree.nodes.
    // On the first call `before` is empty, so a list with any nodes takes the replacing path.
    std::vector<AccessibleNode> before = std::exchange(tree.nodes, std::move(nodes));
    if (sameShape(before, tree.nodes)) {
        tellChanges(before);
    } else {
        replaceObjects();
    }
    if (!announcement.empty()) g_signal_emit_by_name(tree.window, "announcement", announcement.c_str());
}

}  // namespace ondrel
