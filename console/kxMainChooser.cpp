/*
 * Adapts a combo box to the IDbChooser interface the data module fills and reads. Each item
 * carries its database entry as a shared pointer in the item's attached value. Lookups and item
 * counts go through the combo's properties, while selection goes through the combo itself.
 */
#include "kxMainChooser.h"

#include <kxComboEdit.h>

#include <tk/Application.h>

#include <QVariant>

// Declaring the shared pointer as a metatype lets QVariant hold it, which both appendItem and
// entryAt rely on.
Q_DECLARE_METATYPE(std::shared_ptr<const TDbInfo>)

namespace {

class ComboChooser final : public IDbChooser
{
public:
    explicit ComboChooser(TkxComboBox* combo) : m_combo(combo) {}

    int count() const override { return m_combo->Properties()->ItemCount(); }

    void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) override
    {
        m_combo->Properties()->AddItem(text, QVariant::fromValue(std::move(entry)));
    }

    const TDbInfo* entryAt(int index) const override
    {
        // Any index outside the items, including -1 for no selection, gives null instead of
        // reading an item.
        if (index < 0 || index >= count())
            return nullptr;
        // The raw pointer comes from the shared pointer held by the item, so it stays valid only
        // while that item is in the combo.
        return m_combo->Properties()
            ->ItemObject(index)
            .value<std::shared_ptr<const TDbInfo>>()
            .get();
    }

    int selectedIndex() const override { return m_combo->ItemIndex(); }

    QString textAt(int index) const override { return m_combo->Properties()->Items().value(index); }

    void setSelectedIndex(int index) override
    {
        // An out-of-range index clears the selection; with 3 items, index 5 becomes -1.
        if (index < 0 || index >= count())
            index = -1;
        m_combo->SetItemIndex(index);
        // The selection runs the chooser's change handler; its error belongs here.
        tk::rethrowNestedError();
    }

private:
    TkxComboBox* m_combo; // not owned
};

} // namespace

std::unique_ptr<IDbChooser> makeDbChooser(TkxComboBox* combo)
{
    return std::make_unique<ComboChooser>(combo);
}
