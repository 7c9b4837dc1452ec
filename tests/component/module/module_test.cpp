/*
 * Checks that the activation table agrees with the class list on disk and with what the factory
 * lookup answers, and that module tables are built forwards and torn down backwards. The two table
 * tests walk the same extern array by index, bounded by its separately declared size. The build
 * test records its steps in one global trace.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "component/module/Module.h"
#include "component/module/ModuleTables.h"
#include "platform/runtime/activation.h"

extern const rt::impl::activation_entry component_activation_table[];
extern const std::size_t component_activation_table_size;

namespace {

using namespace OrvinellComponent::module;

TEST(EqualsFromEnd, IsExact) {
    struct Case {
        std::u16string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {u"OrvinellComponent.Core.X", u"OrvinellComponent.Core.X", true},
        {u"", u"", true},
        {u"orvinellComponent.Core.X", u"OrvinellComponent.Core.X", false},
        {u"OrvinellComponent.Core.X ", u"OrvinellComponent.Core.X", false},
        {u"AX", u"BX", false},
        {u"X", u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EqualsFromEnd(c.a, c.b), c.equal);
}

TEST(ActivationTable, HoldsTheClassNamesInOrder) {
    ASSERT_EQ(component_activation_table_size, 118u);
    std::ifstream list(ACTIVATABLE_CLASSES);
    std::vector<std::u16string> names;
    // Blank lines and lines starting with # are skipped, so the kept names pair up with table
    // entries by index. A list that cannot be opened yields no names, and the size check below
    // then stops the test.
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') names.push_back(rt::utf8_to_utf16(line));
    ASSERT_EQ(names.size(), component_activation_table_size);
    std::set<std::u16string_view> unique;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(component_activation_table[i].name, names[i]);
        // insert gives false in second when the name is already present, so a duplicate entry
        // fails here.
        EXPECT_TRUE(unique.insert(component_activation_table[i].name).second);
        EXPECT_TRUE(component_activation_table[i].name.starts_with(u"OrvinellComponent."));
    }
}

TEST(ActivationTable, ClassNotBuiltYetAnswersLikeAnUnknownName) {
    std::size_t built = 0;
    for (std::size_t i = 0; i < component_activation_table_size; ++i) {
        const auto& entry = component_activation_table[i];
        void* factory = GetActivationFactoryForClass(entry.name);
        // An entry with a null make must yield a null factory, the same answer as for a name
        // outside the table.
        EXPECT_EQ(factory != nullptr, entry.make != nullptr);
        if (factory) {
            ++built;
            // The lookup hands out a reference as a raw pointer, so it has to be released by hand.
            static_cast<rt::abi::IUnknown*>(factory)->Release();
        }
    }
    EXPECT_GE(built, 1u);
    EXPECT_EQ(GetActivationFactoryForClass(u"OrvinellComponent.Core.Nothing"), nullptr);
}

// The step lambdas capture nothing and reach the trace through this global.
std::vector<std::string> g_trace;

TEST(ModuleTables, BuildInOrderAndDestroyInReverse) {
    g_trace.clear();
    const TableStep steps[] = {
        {"a", [] { g_trace.push_back("+a"); }, [] { g_trace.push_back("-a"); }},
        {"b", [] { g_trace.push_back("+b"); }, nullptr},
        {"c", [] { g_trace.push_back("+c"); }, [] { g_trace.push_back("-c"); }},
    };
    ModuleTables::Build(steps);
    ModuleTables::Destroy(steps);
    // Step b has a null destroy function, so teardown goes from c straight to a and leaves no
    // "-b".
    EXPECT_EQ(g_trace, (std::vector<std::string>{"+a", "+b", "+c", "-c", "-a"}));
}

}  // namespace
