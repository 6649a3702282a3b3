#include "kxMainChooser.h"

#include <tk/Application.h>

#include <QComboBox>
#include <QVariant>

Q_DECLARE_METATYPE(std::shared_ptr<const TDbInfo>)

namespace {

class ComboChooser final : public IDbChooser
{
public:
    explicit ComboChooser(QComboBox* combo) : m_combo(combo) {}

    int count() const override { return m_combo->count(); }

    void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) override
    {
        m_combo->addItem(text, QVariant::fromValue(std::move(entry)));
    }

    const TDbInfo* entryAt(int index) const override
    {
        if (index < 0 || index >= m_combo->count())
            return nullptr;
        return m_combo->itemData(index).value<std::shared_ptr<const TDbInfo>>().get();
    }

    int selectedIndex() const override { return m_combo->currentIndex(); }

    void setSelectedIndex(int index) override
    {
        if (index < 0 || index >= m_combo->count())
            index = -1;
        m_combo->setCurrentIndex(index);
        // The selection runs the chooser's change handler; its error belongs here.
        tk::rethrowNestedError();
    }

private:
    QComboBox* m_combo; // not owned
};

} // namespace

std::unique_ptr<IDbChooser> makeDbChooser(QComboBox* combo)
{
    return std::make_unique<ComboChooser>(combo);
}
