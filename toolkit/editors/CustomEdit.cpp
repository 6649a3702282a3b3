/*
 * Base editor and the text editors built on it. CustomEdit holds an edit value, a properties
 * object (its own or a repository item's, picked by ActiveProperties), a style and view data; it
 * lays out an inner control followed by tool buttons and reports value changes, changes and button
 * clicks on both the active properties and itself. Subclasses hook in through applySettings on
 * property changes, editValueSet after every stored value and innerMouseUp for forwarded releases.
 * CustomTextEdit shows the value as text in an InnerLineEdit and turns user text back into a value
 * on Enter or focus loss; CustomMaskEdit adds an input mask or an anchored expression validator.
 */
#include "tk/CustomEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QStringListModel>

namespace tk {

CustomEdit::CustomEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : QWidget(parent), m_propertiesClass(propertiesClass),
      m_properties(propertiesClass.create(this)), m_layout(new QHBoxLayout(this)),
      m_inPlace(inPlace)
{
    m_properties->setObjectName(QStringLiteral("Properties"));
    // The style and view-data classes come from the properties class, so each editor kind gets
    // matching objects.
    m_style = m_properties->styleClass().create(this);
    m_style->setObjectName(QStringLiteral("Style"));
    m_viewData = m_properties->viewDataClass().create(this);
    m_viewData->setObjectName(QStringLiteral("ViewData"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    // Any change of the editor's own properties re-applies settings and buttons.
    attachProperties(m_properties);
    // Painting reads the style at paint time; a change only asks for a repaint.
    connect(m_style, &CustomEditStyle::Changed, this, [this] {
        update();
        if (m_inner)
            m_inner->update();
    });
}

CustomEdit::~CustomEdit()
{
    // Children go before the base's signals are torn down.
    disconnect(m_repositoryConnection);
}

void CustomEdit::attachProperties(CustomEditProperties* p)
{
    connect(p, &CustomEditProperties::Changed, this, [this] { propertiesChanged(); });
}

CustomEditProperties* CustomEdit::ActiveProperties() const
{
    // While a repository item is set its properties take over; the editor's own stay connected but
    // are not read.
    return m_repositoryItem ? m_repositoryItem->Properties() : m_properties;
}

void CustomEdit::SetRepositoryItem(EditRepositoryItem* item)
{
    // Setting the same item is a no-op. The old item's connection is dropped first, so only the
    // current item's changes arrive; a null item falls back to the editor's own properties.
    if (item == m_repositoryItem)
        return;
    disconnect(m_repositoryConnection);
    m_repositoryItem = item;
    if (item)
        m_repositoryConnection = connect(item->Properties(), &CustomEditProperties::Changed, this,
                                         [this] { propertiesChanged(); });
    propertiesChanged();
}

void CustomEdit::SetEditValue(const QVariant& value)
{
    changeEditValue(value);
}

QString CustomEdit::Text() const
{
    // A null value shows as an empty string.
    return m_editValue.toString();
}

bool CustomEdit::canModify() const
{
    return !ActiveProperties()->ReadOnly();
}

// The base editor has no clipboard work; CustomTextEdit overrides all three.
void CustomEdit::cutToClipboard() {}
void CustomEdit::copyToClipboard() {}
void CustomEdit::pasteFromClipboard() {}

void CustomEdit::setVisible(bool visible)
{
    const bool wasShown = !isHidden();
    QWidget::setVisible(visible);
    // visibilityChanged runs only when the hidden state really switches.
    if (wasShown != !isHidden())
        visibilityChanged();
}

bool CustomEdit::requestModify()
{
    if (canModify())
        return true;
    // A refusal beeps only for text properties with BeepOnError; false tells the caller to drop
    // the input.
    const auto* text = qobject_cast<const CustomTextEditProperties*>(ActiveProperties());
    if (text && text->BeepOnError())
        QApplication::beep();
    return false;
}

void CustomEdit::applyLook(QWidget* target) const
{
    // System colours resolve against the editor's own (inherited) palette,
    // which is never changed here.
    const QPalette base = palette();
    // Starts from the target's palette so roles other than Base and Text are kept; the Disabled
    // group is left alone.
    QPalette pal = target->palette();
    const QColor bg = toQColor(m_style->Color(), base);
    const QColor fg = toQColor(m_style->TextColor(), base);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, bg);
        pal.setColor(group, QPalette::Text, fg);
    }
    // The resolve mask is compared too: equal colours may still differ in which roles are marked
    // as set.
    if (pal != target->palette() || pal.resolveMask() != target->palette().resolveMask())
        target->setPalette(pal);
    // Built from the editor's font each time, so text styles never pile up on the target's
    // previous font.
    QFont f = font();
    applyFontStyles(f, m_style->TextStyle());
    if (f != target->font())
        target->setFont(f);
}

void CustomEdit::visibilityChanged() {}

void CustomEdit::mouseUp(QMouseEvent* event)
{
    // The inner control handles the release first; the OnMouseUp callback then gets the
    // editor-coordinate position.
    innerMouseUp(event);
    if (OnMouseUp())
        OnMouseUp()(this, event->button(), event->modifiers(), event->position().toPoint());
}

void CustomEdit::propertiesChanged()
{
    applySettings();
    layoutButtons();
    update();
    if (m_inner)
        m_inner->update();
}

void CustomEdit::changeEditValue(const QVariant& value)
{
    // A switch between null and non-null counts as a change even when the two compare equal.
    const bool differs = value != m_editValue || value.isNull() != m_editValue.isNull();
    m_editValue = value;
    // editValueSet runs on every store so the display is refreshed; notices go only on a
    // difference, the properties' signal before the editor's.
    editValueSet();
    if (!differs)
        return;
    emit ActiveProperties()->OnEditValueChanged(this);
    emit OnEditValueChanged();
}

void CustomEdit::emitChange()
{
    emit ActiveProperties()->OnChange(this);
    emit OnChange();
}

void CustomEdit::setInnerControl(QWidget* inner)
{
    m_inner = inner;
    // Inner control at index 0 with stretch 1, buttons after it; the focus proxy sends the
    // editor's focus into it.
    m_layout->insertWidget(0, inner, 1);
    setFocusProxy(inner);
}

void CustomEdit::layoutButtons()
{
    // Button widgets are reused: surplus ones are deleted from the end, missing ones created, and
    // all reconfigured below.
    const QList<EditButtonViewInfo> infos = m_viewData->layoutButtons();
    while (m_buttonWidgets.size() > infos.size())
        delete m_buttonWidgets.takeLast();
    while (m_buttonWidgets.size() < infos.size()) {
        auto* b = new QToolButton(this);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        m_layout->addWidget(b);
        // The slot position is captured and the button index read at click time, since a later
        // layout may give the same slot another index.
        const int position = int(m_buttonWidgets.size());
        connect(b, &QToolButton::clicked, this, [this, position] {
            const int index = m_buttonWidgets.at(position)->property("buttonIndex").toInt();
            emit ActiveProperties()->OnButtonClick(this, index);
            emit OnButtonClick(index);
            buttonClicked(index);
        });
        m_buttonWidgets.append(b);
    }
    for (int i = 0; i < infos.size(); ++i) {
        const EditButtonViewInfo& info = infos.at(i);
        QToolButton* b = m_buttonWidgets.at(i);
        b->setObjectName(QStringLiteral("button%1").arg(info.index));
        b->setProperty("buttonIndex", info.index);
        b->setProperty("buttonKind", int(info.kind));
        b->setFixedWidth(info.width);
        b->setEnabled(info.enabled);
        b->setAccessibleName(ActiveProperties()->buttonName(info.index));
        // Arrow, icon and text are cleared first so a reused slot keeps nothing of its previous
        // kind.
        b->setArrowType(Qt::NoArrow);
        b->setIcon(QIcon());
        b->setText(QString());
        switch (info.kind) {
        case EditEnum::bkDown:
            b->setArrowType(Qt::DownArrow);
            break;
        case EditEnum::bkEllipsis:
            b->setText(QStringLiteral("..."));
            break;
        case EditEnum::bkGlyph:
            // An explicit icon wins over the glyph; the icon size follows the glyph either way.
            b->setIcon(info.icon.isNull() ? glyphIcon(info.glyph) : info.icon);
            b->setIconSize(info.glyph.deviceIndependentSize().toSize());
            break;
        case EditEnum::bkText:
            b->setText(info.caption);
            break;
        }
        // Qt draws an arrow only in the icon-only style.
        const bool pictured = info.kind == EditEnum::bkGlyph || info.kind == EditEnum::bkDown;
        b->setToolButtonStyle(pictured ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    }
}

// ---- the text field ---------------------------------------------------------

InnerLineEdit::InnerLineEdit(CustomEdit* owner) : QLineEdit(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("edit"));
    setAcceptDrops(true);
}

bool InnerLineEdit::event(QEvent* e)
{
    // Events that can change the text or bring focus recheck the read-only state before QLineEdit
    // handles them.
    switch (e->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
        // The permission may have changed without a notification (the
        // flags of an in-place editor's properties); ask it now.
        static_cast<CustomTextEdit*>(m_owner)->syncReadOnly();
        break;
    default:
        break;
    }
    return QLineEdit::event(e);
}

void InnerLineEdit::keyPressEvent(QKeyEvent* e)
{
    auto* owner = static_cast<CustomTextEdit*>(m_owner);
    // Clipboard keys go through the editor, so cut and paste ask permission and paste applies the
    // character case.
    if (e == QKeySequence::Copy) {
        owner->copyToClipboard();
        return e->accept();
    }
    if (e == QKeySequence::Cut) {
        owner->cutToClipboard();
        return e->accept();
    }
    if (e == QKeySequence::Paste) {
        owner->pasteFromClipboard();
        return e->accept();
    }
    // A key the editor uses for navigation stops here.
    if (owner->navigationKey(e))
        return e->accept();
    // Enter validates the raw text if asked, posts the value, then still reaches QLineEdit, which
    // emits returnPressed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (owner->ActiveProperties()->ValidateOnEnter())
            emit owner->ActiveProperties()->OnValidate(owner, text());
        owner->postEditValue();
        return QLineEdit::keyPressEvent(e);
    }
    QLineEdit::keyPressEvent(e);
    // A character the read-only field turned away: the refusal may beep,
    // and the key goes no further (a grid would start a search with it).
    if (!e->isAccepted() && !e->text().isEmpty() && e->text().at(0) >= QLatin1Char(' ') &&
        isReadOnly() && !owner->textFixed()) {
        owner->requestModify();
        e->accept();
    }
}

void InnerLineEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // QLineEdit only stops asking the input method while read-only; a
    // composition that still arrives would change the text.
    if (isReadOnly()) {
        // Only committed text asks for permission; the event is ignored either way.
        if (!e->commitString().isEmpty() && !static_cast<CustomTextEdit*>(m_owner)->textFixed())
            m_owner->requestModify();
        return e->ignore();
    }
    QLineEdit::inputMethodEvent(e);
}

void InnerLineEdit::contextMenuEvent(QContextMenuEvent* e)
{
    // Our own menu, so that its commands take the editor's paths.
    auto* owner = static_cast<CustomTextEdit*>(m_owner);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("editMenu"));
    // Enabled states are computed once, when the menu opens.
    const bool modifiable = owner->canModify();
    const bool selected = hasSelectedText();
    auto add = [&](const QString& text, const char* name, bool enabled, auto fn) {
        QAction* a = menu.addAction(text, this, fn);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
    };
    // Undo and delete reach QLineEdit directly, so they ask permission themselves.
    add(tr("&Undo"), "actUndo", modifiable && isUndoAvailable(), [this, owner] {
        if (owner->requestModify())
            undo();
    });
    menu.addSeparator();
    add(tr("Cu&t"), "actCut", selected, [owner] { owner->cutToClipboard(); });
    add(tr("&Copy"), "actCopy", selected, [owner] { owner->copyToClipboard(); });
    add(tr("&Paste"), "actPaste", modifiable, [owner] { owner->pasteFromClipboard(); });
    add(tr("Delete"), "actDelete", modifiable && selected, [this, owner] {
        if (owner->requestModify())
            del();
    });
    menu.addSeparator();
    add(tr("Select All"), "actSelectAll", !text().isEmpty(), [this] { QLineEdit::selectAll(); });
    // Blocks until the menu closes; the menu lives on the stack only.
    menu.exec(e->globalPos());
}

void InnerLineEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // Same mapping as the check box: the owner later hands the release back through innerMouseUp.
    QMouseEvent mapped(e->type(), mapTo(m_owner, e->position().toPoint()), e->globalPosition(),
                       e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
    m_owner->mouseUp(&mapped);
}

void InnerLineEdit::paintEvent(QPaintEvent* e)
{
    // A read-only field shows no text cursor from its first paint on.
    static_cast<CustomTextEdit*>(m_owner)->syncReadOnly();
    // Style applied on each paint, after the read-only check.
    m_owner->applyLook(this);
    QLineEdit::paintEvent(e);
}

// A popup (the editor's list or calendar, a context menu) takes the keyboard
// for a while without the field losing its focus: no focus change then.
// An editor destroyed with the focus inside loses it from its QWidget part
// on: the cast finds no text editor then, and nothing runs on it.
void InnerLineEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    if (auto* owner = qobject_cast<CustomTextEdit*>(m_owner))
        owner->focusChanged(true);
}

void InnerLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason)
        return;
    if (auto* owner = qobject_cast<CustomTextEdit*>(m_owner))
        owner->focusChanged(false);
}

// ---- text editors -----------------------------------------------------------

CustomTextEdit::CustomTextEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomEdit(parent, inPlace, propertiesClass), m_edit(new InnerLineEdit(this))
{
    setInnerControl(m_edit);
    // An in-place editor draws no frame of its own.
    if (inPlace)
        m_edit->setFrame(false);
    // Text shown while m_showingValue is raised emits no OnChange; every other text change does.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (!m_showingValue)
            emitChange();
    });
    // textEdited comes only from user editing, so case is forced on typed text.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { applyCharCase(); });
    // The initial clear is guarded, so construction emits no OnChange.
    m_showingValue = true;
    m_edit->clear();
    m_showingValue = false;
    CustomTextEdit::applySettings();
    layoutButtons();
}

CustomTextEdit::~CustomTextEdit()
{
    // The field goes first, while this editor is whole: destroying a focused
    // editor takes the focus away, and the field's focus-out handling must
    // not run on an editor that is half gone.
    delete m_edit;
}

CustomTextEditProperties* CustomTextEdit::textProperties() const
{
    return qobject_cast<CustomTextEditProperties*>(ActiveProperties());
}

QString CustomTextEdit::Text() const
{
    return m_edit->text();
}

void CustomTextEdit::cutToClipboard()
{
    // The plain cut asks first; without the permission it does nothing.
    if (requestModify())
        m_edit->cut();
}

void CustomTextEdit::copyToClipboard()
{
    m_edit->copy();
}

void CustomTextEdit::pasteFromClipboard()
{
    if (requestModify()) {
        // The pasted text gets the character case too.
        m_edit->paste();
        applyCharCase();
    }
}

void CustomTextEdit::postEditValue()
{
    // Only a text the user changed becomes a value.
    if (m_edit->text() == displayText())
        return;
    QVariant value;
    if (textToValue(m_edit->text(), value))
        changeEditValue(value);
    else
        showValueText();
}

void CustomTextEdit::syncReadOnly()
{
    // Called on many events and every paint, so setReadOnly runs only on a real change.
    const bool readOnly = textFixed() || !canModify();
    if (m_edit->isReadOnly() != readOnly)
        m_edit->setReadOnly(readOnly);
}

void CustomTextEdit::applySettings()
{
    const CustomTextEditProperties* p = textProperties();
    if (!p)
        return;
    syncReadOnly();
    // Zero or less means QLineEdit's default limit of 32767 characters.
    m_edit->setMaxLength(p->MaxLength() > 0 ? p->MaxLength() : 32767);
    m_edit->setEchoMode(p->EchoMode() == EditEnum::eemPassword ? QLineEdit::Password
                                                               : QLineEdit::Normal);
    applyAlignment();
    // One completer for the editor's life, switched on and off and given
    // the current items: a settings change must not pile up completers.
    QStringList items = p->LookupItems();
    // No items: the completer is detached but kept for reuse.
    if (items.isEmpty()) {
        if (m_edit->completer())
            m_edit->setCompleter(nullptr);
        return;
    }
    if (p->LookupItemsSorted())
        items.sort(Qt::CaseInsensitive);
    if (!m_completer) {
        // Completer and model are parented to the editor and last as long as it does.
        m_completer = new QCompleter(new QStringListModel(this), this);
        m_completer->setCaseSensitivity(Qt::CaseInsensitive);
        m_completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    auto* model = static_cast<QStringListModel*>(m_completer->model());
    if (model->stringList() != items)
        model->setStringList(items);
    if (m_edit->completer() != m_completer)
        m_edit->setCompleter(m_completer);
}

void CustomTextEdit::innerMouseUp(QMouseEvent* event)
{
    QMouseEvent mapped(event->type(), m_edit->mapFrom(this, event->position().toPoint()),
                       event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers(), event->pointingDevice());
    m_edit->baseMouseRelease(&mapped);
}

void CustomTextEdit::editValueSet()
{
    showValueText();
}

QString CustomTextEdit::displayText() const
{
    return EditValue().toString();
}

bool CustomTextEdit::textToValue(const QString& text, QVariant& value)
{
    value = text;
    return true;
}

void CustomTextEdit::showValueText()
{
    const QString t = displayText();
    // An unchanged text is not set again, keeping cursor and selection and emitting no
    // textChanged.
    if (t == m_edit->text())
        return;
    m_edit->setText(t);
}

void CustomTextEdit::focusChanged(bool focused)
{
    // Alignment is redone on each focus switch, for UseLeftAlignmentOnEditing.
    applyAlignment();
    const auto* p = textProperties();
    if (focused && p && !p->AutoSelect())
        m_edit->deselect();
    // In-place editors do not post on focus loss here.
    if (!focused && !IsInplace())
        postEditValue();
}

void CustomTextEdit::applyCharCase()
{
    const auto* p = textProperties();
    if (!p || p->CharCase() == EditEnum::ecNormal)
        return;
    const QString t = m_edit->text();
    const QString c = p->CharCase() == EditEnum::ecUpperCase ? t.toUpper() : t.toLower();
    if (c == t)
        return;
    // setText moves the cursor to the end, so the position is restored.
    const int pos = m_edit->cursorPosition();
    m_edit->setText(c);
    m_edit->setCursorPosition(pos);
}

void CustomTextEdit::applyAlignment()
{
    const auto* p = ActiveProperties();
    Qt::Alignment a = Qt::AlignLeft;
    // Left while focused with UseLeftAlignmentOnEditing; otherwise from Alignment, left when
    // neither right nor centre. Always vertically centred.
    if (!(m_edit->hasFocus() && p->UseLeftAlignmentOnEditing())) {
        if (p->Alignment() == EditEnum::taRightJustify)
            a = Qt::AlignRight;
        else if (p->Alignment() == EditEnum::taCenter)
            a = Qt::AlignHCenter;
    }
    m_edit->setAlignment(a | Qt::AlignVCenter);
}

CustomMaskEdit::CustomMaskEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomTextEdit(parent, inPlace, propertiesClass)
{
    // The base constructor already ran its own applySettings; this adds the mask part.
    CustomMaskEdit::applySettings();
}

CustomMaskEditProperties* CustomMaskEdit::maskProperties() const
{
    return qobject_cast<CustomMaskEditProperties*>(ActiveProperties());
}

void CustomMaskEdit::applySettings()
{
    CustomTextEdit::applySettings();
    const CustomMaskEditProperties* p = maskProperties();
    if (!p)
        return;
    QLineEdit* e = lineEdit();
    const QString mask = p->EditMask();
    // emkStandard uses EditMask as QLineEdit's input mask; other kinds use it as an expression the
    // whole text must match; an empty mask sets neither.
    const bool regular = p->MaskKind() != EditEnum::emkStandard && !mask.isEmpty();
    const QString inputMask = p->MaskKind() == EditEnum::emkStandard ? mask : QString();
    if (e->inputMask() != inputMask)
        e->setInputMask(inputMask);
    if (!regular) {
        if (e->validator())
            e->setValidator(nullptr);
        return;
    }
    // One validator for the editor's life, given the current expression.
    QRegularExpression re(QRegularExpression::anchoredPattern(mask));
    // Options are replaced, not combined: case-insensitive or the defaults.
    if (p->CaseInsensitive())
        re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    if (!m_validator)
        m_validator = new QRegularExpressionValidator(re, this);
    else if (m_validator->regularExpression() != re)
        m_validator->setRegularExpression(re);
    if (e->validator() != m_validator)
        e->setValidator(m_validator);
}

CustomEdit* createInplaceEditor(const CustomEditProperties& properties, QWidget* parent)
{
    // Created in place, then given a copy of the settings through Assign into its own properties.
    CustomEdit* editor = properties.editorClass().create(parent, true);
    editor->properties()->Assign(&properties);
    return editor;
}

} // namespace tk
