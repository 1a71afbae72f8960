// The form model: what a page's forms submit, apart from how controls look.
//
// MResource is the base of everything a region can carry (forms, links,
// controls). MHtmlControl is one field with a default side (what the page
// gave, or what was last committed) and a current side (what the user made of
// it); reset copies default to current, commit the other way, and isChanged
// compares them. MHtmlSelect keeps its choices in option records, each with a
// default and a current selected byte. MHtmlForm lists its fields without
// owning them: every field belongs to the control that shows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "layout/page_pool.h"
#include "platform/cstring.h"

class MHtmlControl;
class MHtmlForm;

// The shared empty string that lookups answer when they have nothing.
const CString& emptyString();

// What a page's registered resource is; the values are those of the
// page's resource table.
enum ResourceKind {
    RESOURCE_NONE = -1,  // a disabled form, an owned object
    RESOURCE_FORM = 2,
    RESOURCE_CONTROL = 5,
};

// Field type codes the typesetter and the server layout give fields.
enum FieldType {
    // A page the service laid out gives its one-line text inputs 0 or 1,
    // where 1 is the password field; on typeset pages 1 is any text field.
    FIELD_SERVER_TEXT = 0,
    FIELD_SERVER_PASSWORD = 1,
    FIELD_TEXT = 1,
    FIELD_CHECKBOX = 2,
    FIELD_RADIO = 3,
    FIELD_SUBMIT = 4,
    FIELD_RESET = 5,
    FIELD_FILE = 6,
    FIELD_HIDDEN = 7,
    FIELD_IMAGE_BUTTON = 8,
    FIELD_BUTTON = 9,
    FIELD_SELECT = 10,
    FIELD_AREA = 12,  // an area of a page the service laid out
};

class MResource {
public:
    MResource();
    MResource(const MResource&) = delete;
    MResource& operator=(const MResource&) = delete;
    virtual ~MResource() = default;

    // A resource comes from the heap (plain new) or from its page's pool
    // (new (page->pool()) ...), as regions do: a page holds a link record
    // for every link, and one malloc each costs more than the record.
    // delete takes either; pooled memory goes back only with the pool.
    static void* operator new(size_t size);
    static void* operator new(size_t size, MPagePool& pool);
    static void operator delete(MResource* p, std::destroying_delete_t);
    // Only when a constructor throws: the memory has no resource in it yet.
    static void operator delete(void* p);
    static void operator delete(void* p, MPagePool& pool);
    bool isPooled() const { return pooled_ != 0; }

    // One of ResourceKind.
    virtual int getResourceKind() const { return RESOURCE_NONE; }
    virtual CString getResourceValue() const { return CString(); }
    virtual const CString& getResourceText() const { return emptyString(); }
    // The form field behind a control; null for everything else.
    virtual MHtmlControl* getField() const { return nullptr; }
    virtual std::u16string_view getName() const { return {}; }
    // Closes a native popup (select list, edit box) the resource has open.
    virtual void closePopup() {}

    void setId(int id) { id_ = id; }
    int getId() const { return id_; }
    // "id%d": the name client actions use for a form or control.
    CString getIdName() const { return CString::formatted(u"id%d", id_); }

private:
    int id_ = 0;
    uint8_t pooled_ = 0;
};

// Field flags and pending events.
enum : uint32_t {
    FIELD_CLICK_ACTION = 1,
    FIELD_CHANGE_ACTION = 2,
    FIELD_READ_ONLY = 4,
    FIELD_DISABLED = 8,
    EVENT_CLICK = 1,
    EVENT_BLUR = 2,
};

class MHtmlControl {
public:
    // The texts are copied into one block the field owns.
    MHtmlControl(const CString& name, const CString& value, int fieldNumber, int type, int state);
    MHtmlControl(const CString& name, const CString& value, const CString& id, int state);
    // The texts are kept elsewhere (the page's pool) and outlive the field.
    struct KeptText {};
    MHtmlControl(KeptText, std::u16string_view name, std::u16string_view value, int fieldNumber, int type, int state);
    virtual ~MHtmlControl();
    MHtmlControl(const MHtmlControl&) = delete;
    MHtmlControl& operator=(const MHtmlControl&) = delete;

    // A field comes from the heap or from its page's pool, as resources do:
    // a page of forms holds thousands. delete takes either, and runs the
    // destructor (which gives back what the field holds on the heap).
    static void* operator new(size_t size);
    static void* operator new(size_t size, MPagePool& pool);
    static void operator delete(MHtmlControl* p, std::destroying_delete_t);
    static void operator delete(void* p);
    static void operator delete(void* p, MPagePool& pool);
    bool isPooled() const { return pooled_ != 0; }

    virtual int getState() const { return currentState_; }
    virtual int getType() const { return type_; }
    virtual void setType(int type) { type_ = uint8_t(type); }
    virtual std::u16string_view getValue() const { return ownValue(); }
    virtual void reset();
    virtual void commit();

    std::u16string_view getName() const { return {name_, nameLength_}; }
    std::u16string_view getIdString() const { return {id_, idLength_}; }
    int getFieldNumber() const { return fieldNumber_; }
    std::u16string_view getDefaultValue() const { return edit_ ? edit_->defaultValue.view() : defaultText(); }
    int getDefaultState() const { return defaultState_; }

    // A value set by anything but the file explorer is never a file the
    // form may upload: only setChosenFile marks one.
    void setValue(std::u16string_view text) {
        storeValue(text);
        chosenFile_ = false;
    }
    void setChosenFile(std::u16string_view path) {
        storeValue(path);
        chosenFile_ = !path.empty();
    }
    void setValue(const CString& text) { setValue(text.view()); }
    void setValue(const char16_t* text) { setValue(std::u16string_view(text ? text : u"")); }
    void setChosenFile(const CString& path) { setChosenFile(path.view()); }
    void setChosenFile(const char16_t* path) { setChosenFile(std::u16string_view(path ? path : u"")); }
    bool hasChosenFile() const { return chosenFile_; }
    // True once the value or the default was ever set apart from what the
    // page gave: the field then holds both on the heap.
    bool isEdited() const { return edit_ != nullptr; }
    void setState(int b) { currentState_ = uint8_t(b); }
    bool isChanged() const;
    // The key the field is sent under: field number (> 0), else id, else name.
    bool getKey(CString& key) const;
    void getNameValue(CString& name, CString& value) const;
    // A number that names this field object for as long as it lives; never
    // reused by a later field, unlike its address.
    void getActionId(CString& text) const;
    int actionNumber() const { return actionNumber_; }

    void addFlags(uint32_t bits) { flags_ |= bits; }
    uint32_t getFlags() const { return flags_; }
    // What a one-line text input control made of this field says of it:
    // 0 none edits it on one line, 1 a text line, 2 a password line. The
    // saved-login fill reads it from the form's own fields.
    void setLineInput(int kind) { lineInput_ = uint8_t(kind); }
    int lineInput() const { return lineInput_; }
    bool isClientAction() const { return flags_ & FIELD_CLICK_ACTION; }
    bool hasChangeAction() const { return flags_ & FIELD_CHANGE_ACTION; }
    bool isReadOnly() const { return flags_ & FIELD_READ_ONLY; }
    bool isDisabled() const { return flags_ & FIELD_DISABLED; }

    void markClicked() { events_ |= EVENT_CLICK; }
    void markBlurred() { events_ |= EVENT_BLUR; }
    bool hasClickEvent() const { return events_ & EVENT_CLICK; }
    bool hasBlurEvent() const { return events_ & EVENT_BLUR; }
    bool hasPendingEvents() const { return events_ != 0; }
    void clearPendingEvents() { events_ = 0; }

private:
    // Where the value goes once it differs from what the page gave: a heap
    // record made on the first change and reused by every later one, so
    // typing costs neither the pool nor a leak.
    struct Edit {
        CString value;
        CString defaultValue;
    };
    std::u16string_view defaultText() const { return {default_, defaultLength_}; }
    // The value this field holds itself (a select's comes from its options).
    std::u16string_view ownValue() const { return edit_ ? edit_->value.view() : defaultText(); }
    void storeValue(std::u16string_view text);

    const char16_t* name_ = nullptr;
    const char16_t* id_ = nullptr;
    const char16_t* default_ = nullptr;
    uint32_t nameLength_ = 0;
    uint32_t idLength_ = 0;
    uint32_t defaultLength_ = 0;
    int32_t fieldNumber_ = -1;
    std::unique_ptr<Edit> edit_;
    uint32_t flags_ = 0;
    int32_t actionNumber_;
    uint8_t events_ = 0;
    uint8_t defaultState_ = 0;
    uint8_t currentState_ = 0;
    uint8_t type_ = 0;
    uint8_t lineInput_ = 0;
    bool chosenFile_ = false;
    uint8_t pooled_ = 0;
    uint8_t ownsTexts_ = 0;  // name_ starts one heap block with all three texts
};

// One choice of a select.
struct MOptionRecord {
    uint8_t defaultSelected = 0;
    uint8_t selected = 0;
    // The heading of a group of options: a row of the list that is never chosen.
    uint8_t group = 0;
    CString action;
    CString text;
    CString value;
};

class MHtmlSelect : public MHtmlControl {
public:
    static constexpr int kType = FIELD_SELECT;
    // Options one list keeps: more than a small screen can offer. Further
    // ones are counted, and closeOptions() says how many went.
    static constexpr int kMaxOptions = 1000;

    MHtmlSelect(const CString& name, const CString& id, int multiple);
    MHtmlSelect(const CString& name, int fieldNumber, int multiple);

    int getType() const override { return kType; }
    std::u16string_view getValue() const override;
    void reset() override;
    void commit() override;

    bool isMultiple() const { return multiple_ != 0; }
    // value null: the text is the value; action null: no action.
    void addOption(const CString& text, const CString* value, const CString* action, bool selected);
    void appendOption(const MOptionRecord& record);
    // A group heading row (an optgroup's label).
    void addGroup(const CString& label);
    // The end of the list: when options were dropped, a last option (with
    // no value) says how many.
    void closeOptions();
    int droppedOptions() const { return dropped_; }
    int optionCount() const { return int(options_.size()); }
    const MOptionRecord* optionAt(int i) const;

    // First selected option; with none: the first choice of a single select
    // that has one (it shows it), else -1.
    int getSelectedIndex() const;
    // -1 clears every option; an index outside the options, or of a group
    // heading, does nothing.
    void setSelectedIndex(int i);
    // The choice a native list reports: a negative index (the list's "no
    // choice") or one past the options is ignored and answers false.
    bool applyListChoice(int index);
    // One word per option, 1 = selected; a single select with no 1 keeps its choice.
    void applySelections(const std::vector<int32_t>& flags);
    const CString& getOptionText(int i) const;
    const CString& getOptionValue(int i) const;
    bool getOptionSelected(int i) const;
    CString getDisplayText() const;
    void clearOptions() { options_.clear(); }
    bool isAnyChanged() const;
    // Reports a changed choice: to the server script (client action), else
    // through the chosen option's own action. 1 when something was opened.
    int onChange();
    int fireClientAction() { return onChange(); }

private:
    std::vector<MOptionRecord> options_;
    int32_t multiple_ = 0;
    int32_t dropped_ = 0;
};

class MHtmlForm : public MResource {
public:
    MHtmlForm(const CString& action, bool post, const CString& target, const CString& charset, bool disabled,
              uint8_t extra = 0);

    int getResourceKind() const override { return disabled_ ? RESOURCE_NONE : RESOURCE_FORM; }
    void* getOwner() const { return owner_; }
    void setOwner(void* owner) { owner_ = owner; }

    CString getMethod() const { return post_ ? CString(u"post") : CString(u"get"); }
    const CString& getAction() const { return action_; }
    const CString& getTarget() const { return target_; }
    const CString& getCharset() const { return charset_; }
    // The encoding the page asked its fields to be sent in; only a POST
    // form sends "multipart/form-data".
    void setEnctype(const CString& enctype) { enctype_ = enctype; }
    const CString& getEnctype() const { return enctype_; }
    bool isMultipart() const { return post_ && enctype_.CompareNoCase(u"multipart/form-data") == 0; }
    bool isDisabled() const { return disabled_ != 0; }
    // The byte given at construction: a form that submits all its fields
    // at once (the payment form of a page) rather than with its events.
    bool isDirectSubmit() const { return extra_ != 0; }

    void addControl(MHtmlControl* control);
    int controlCount() const { return int(controls_.size()); }
    MHtmlControl* controlAt(int i) const;
    void reset();
    // Radio group: every type-3 field with the same name goes off, this one on.
    void checkRadio(int enable, MHtmlControl* control);

private:
    void* owner_ = nullptr;
    uint8_t extra_;
    uint8_t post_;
    std::vector<MHtmlControl*> controls_;
    uint8_t disabled_;
    CString action_;
    CString target_;
    CString charset_;
    CString enctype_;
};
