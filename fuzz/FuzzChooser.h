#pragma once

#include "kxDatMod.h"

#include <memory>
#include <vector>

// The database chooser as the data module sees it, without widgets.
class FuzzChooser : public IDbChooser
{
public:
    int count() const override { return static_cast<int>(m_items.size()); }
    void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) override
    {
        m_items.push_back({text, std::move(entry)});
    }
    const TDbInfo* entryAt(int index) const override
    {
        return index >= 0 && index < count() ? m_items[size_t(index)].entry.get() : nullptr;
    }
    int selectedIndex() const override { return m_selected; }
    void setSelectedIndex(int index) override
    {
        m_selected = index >= 0 && index < count() ? index : -1;
    }
    const QString& textAt(int index) const { return m_items[size_t(index)].text; }

private:
    struct Item
    {
        QString text;
        std::shared_ptr<const TDbInfo> entry;
    };
    std::vector<Item> m_items;
    int m_selected = -1;
};

// Stops the run with a message libFuzzer shows with the input.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            abort();                                                                               \
        }                                                                                          \
    } while (false)
