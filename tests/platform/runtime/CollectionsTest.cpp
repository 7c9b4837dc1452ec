/*
 * Runs the runtime's vectors, maps, views, iterators and event-raising maps through their
 * projected interfaces. Calls go through those interfaces, and failures are read back as HRESULTs
 * with CodeOf. Two rules recur: GetView on a vector or map stays live, while make_vector_view and
 * Split give fixed copies; and a successful change makes iterators taken earlier fail with
 * E_CHANGED_STATE. ChangeLog turns map events into short strings, so that a test can compare the
 * whole sequence of events, including the absence of one after a refused call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/Windows.Foundation.Collections.g.h"
#include "platform/runtime/box.h"
#include "platform/runtime/collections/map.h"
#include "platform/runtime/collections/observable_map.h"
#include "platform/runtime/collections/vector.h"
#include "platform/runtime/collections/vector_view.h"
#include "tests/support/HresultOf.h"

namespace {

using namespace Windows::Foundation::Collections;
using rt::hstring;
using rt::IInspectable;

// Tests HasCurrent before each Current, because Current at the end fails with E_BOUNDS. Callers
// name T themselves: a vector or view only converts to IIterable<T>, and template deduction does
// not look through that conversion.
template <typename T>
std::vector<T> Elements(const IIterable<T>& items) {
    std::vector<T> out;
    for (auto it = items.First(); it.HasCurrent(); it.MoveNext()) out.push_back(it.Current());
    return out;
}

TEST(Vector, ChangesAndReads) {
    // The steps give {1,2,3,4}, {0,1,2,3,4}, {0,1,2,3,4,5}, {0,1,20,3,4,5}, {0,20,3,4,5} and at
    // last {0,20,3,4}. Each index refers to the list as the step before left it, so the order of
    // the calls matters.
    const auto v = rt::single_threaded_vector<std::int32_t>({1, 2, 3});
    v.Append(4);
    v.InsertAt(0, 0);
    v.InsertAt(5, 5);  // at the end
    v.SetAt(2, 20);
    v.RemoveAt(1);
    v.RemoveAtEnd();
    EXPECT_EQ(Elements<std::int32_t>(v), (std::vector<std::int32_t>{0, 20, 3, 4}));
    EXPECT_EQ(v.Size(), 4u);
    EXPECT_EQ(v.GetAt(1), 20);

    // Starts at a value no search here can give, so a write is visible. The hit sets it to 2; the
    // miss sets it to 4, the size of this vector, so callers must test the returned bool and not
    // the index.
    std::uint32_t index = 99;
    EXPECT_TRUE(v.IndexOf(3, index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(v.IndexOf(7, index));
    EXPECT_EQ(index, 4u);

    const auto view = v.GetView();  // shows later changes
    const std::int32_t replacement[] = {9, 8};
    v.ReplaceAll(replacement);
    EXPECT_EQ(Elements<std::int32_t>(view), (std::vector<std::int32_t>{9, 8}));
    v.Clear();
    EXPECT_EQ(view.Size(), 0u);
}

TEST(Vector, IndexFailuresAreOutOfBounds) {
    const auto v = rt::single_threaded_vector<hstring>({u"a", u"b"});
    // With two elements, 2 is the first bad index for reading, setting and removing. InsertAt
    // still accepts 2, which appends, so its first bad index is 3.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"GetAt(size)", [&] { (void)v.GetAt(2); }},
        {"SetAt(size)", [&] { v.SetAt(2, u"x"); }},
        {"InsertAt(size + 1)", [&] { v.InsertAt(3, u"x"); }},
        {"RemoveAt(size)", [&] { v.RemoveAt(2); }},
        {"view GetAt(size)", [&] { (void)v.GetView().GetAt(2); }},
    };
    for (const auto& [name, action] : cases) EXPECT_EQ(CodeOf(action), E_BOUNDS) << name;
    EXPECT_EQ(Elements<hstring>(v), (std::vector<hstring>{u"a", u"b"}));  // nothing changed
    v.Clear();
    // An empty vector has no last element, and this reports the same code as a bad index.
    EXPECT_EQ(CodeOf([&] { v.RemoveAtEnd(); }), E_BOUNDS);
}

TEST(Vector, GetManyFillsFromStartAndClearsTheRest) {
    const auto v = rt::single_threaded_vector<hstring>({u"a", u"b", u"c"});
    // Filled with "x" beforehand, so that slots beyond the copied elements can be seen to be
    // cleared and not just left alone.
    hstring items[4] = {u"x", u"x", u"x", u"x"};
    EXPECT_EQ(v.GetMany(1, items), 2u);
    EXPECT_EQ(items[0], u"b");
    EXPECT_EQ(items[1], u"c");
    EXPECT_TRUE(items[2].empty());
    EXPECT_TRUE(items[3].empty());
    EXPECT_EQ(v.GetMany(3, items), 0u);  // start at the end: nothing, no failure
    EXPECT_EQ(v.GetMany(10, items), 0u);

    // GetMany on an iterator also moves it: the first call takes "a" and "b" and stops on "c", and
    // the second finds one element for four slots and ends the walk.
    const auto it = v.First();
    hstring two[2];
    EXPECT_EQ(it.GetMany(two), 2u);
    EXPECT_EQ(it.Current(), u"c");
    EXPECT_EQ(it.GetMany(items), 1u);
    EXPECT_FALSE(it.HasCurrent());
}

TEST(Vector, ObjectsCompareByIdentity) {
    // Two boxes of the same number are still two objects. The search for b therefore misses
    // although a holds an equal value, while null matches the null element at index 1.
    const auto a = rt::box_value(1), b = rt::box_value(1);
    const auto v = rt::single_threaded_vector<IInspectable>({a, nullptr});
    std::uint32_t index = 0;
    EXPECT_FALSE(v.IndexOf(b, index));
    EXPECT_TRUE(v.IndexOf(nullptr, index));
    EXPECT_EQ(index, 1u);
    // The null in items[1] is copied from the vector; the one in items[2] comes from clearing the
    // unused slot.
    IInspectable items[3] = {a, a, a};
    EXPECT_EQ(v.GetMany(0, items), 2u);
    EXPECT_EQ(items[0], a);
    EXPECT_EQ(items[2], nullptr);
}

TEST(Iterator, EndAndInvalidation) {
    const auto empty = rt::single_threaded_vector<std::int32_t>();
    // The iterator is const only as a reference. MoveNext can still be called, because the
    // position belongs to the object behind it.
    const auto at_end = empty.First();
    EXPECT_FALSE(at_end.HasCurrent());
    EXPECT_FALSE(at_end.MoveNext());
    EXPECT_EQ(CodeOf([&] { (void)at_end.Current(); }), E_BOUNDS);

    const auto v = rt::single_threaded_vector<std::int32_t>({1, 2});
    const auto it = v.First();
    EXPECT_TRUE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());
    EXPECT_FALSE(it.MoveNext());  // stays at the end

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"Append", [&] { v.Append(3); }},
        {"SetAt", [&] { v.SetAt(0, 5); }},
        {"RemoveAt", [&] { v.RemoveAt(0); }},
        {"Clear", [&] { v.Clear(); }},
    };
    for (const auto& [name, change] : changes) {
        // Restores {1, 2} before each change. It has to come before First, or the refill itself
        // would make the iterator stale and the change under test would prove nothing.
        v.ReplaceAll(std::vector<std::int32_t>{1, 2});
        const auto stale = v.First();
        change();
        EXPECT_EQ(CodeOf([&] { (void)stale.Current(); }), E_CHANGED_STATE) << name;
        EXPECT_EQ(CodeOf([&] { (void)stale.MoveNext(); }), E_CHANGED_STATE) << name;
        // Even the plain question whether there is an element fails on a stale iterator, so a loop
        // over a changed collection ends in an error and not in a quiet early stop.
        EXPECT_EQ(CodeOf([&] { (void)stale.HasCurrent(); }), E_CHANGED_STATE) << name;
        // A new iterator works at once. The sizes after the four changes are 3, 2, 1 and 0, so
        // only Clear leaves it without an element.
        EXPECT_EQ(v.First().HasCurrent(), v.Size() > 0) << name;
    }
    // A failed change changes nothing, so iterators stay good.
    const auto kept = v.First();
    EXPECT_EQ(CodeOf([&] { v.RemoveAt(100); }), E_BOUNDS);
    EXPECT_NO_THROW((void)kept.HasCurrent());
}

TEST(Iterator, KeepsItsCollectionAlive) {
    auto view = rt::make_vector_view<hstring>({u"only"});
    const auto it = view.First();
    // Drops the only named reference to the view. The iterator must hold one of its own for the
    // next line to work.
    view = nullptr;
    EXPECT_EQ(it.Current(), u"only");
}

TEST(VectorView, IsASnapshotAndReadOnly) {
    std::vector<std::int32_t> source{3, 1, 3};
    // The elements are copied here, so the later push_back on the source leaves the view at three.
    const auto view = rt::make_vector_view(source);
    source.push_back(4);
    EXPECT_EQ(view.Size(), 3u);
    std::uint32_t index = 0;
    EXPECT_TRUE(view.IndexOf(3, index));
    EXPECT_EQ(index, 0u);  // the first of two
    // try_as gives null for an interface the object does not have, so the view cannot be turned
    // back into something writable.
    EXPECT_FALSE(view.try_as<IVector<std::int32_t>>());
}

TEST(Map, InsertReplacesAndMissingKeysAreOutOfBounds) {
    const auto m = rt::single_threaded_map<hstring, std::int32_t>({{u"b", 2}});
    // Insert returns true when it replaced a value and false when the key was new.
    EXPECT_FALSE(m.Insert(u"a", 1));
    EXPECT_TRUE(m.Insert(u"b", 20));
    EXPECT_EQ(m.Lookup(u"b"), 20);
    EXPECT_TRUE(m.HasKey(u"a"));
    EXPECT_FALSE(m.HasKey(u"c"));
    EXPECT_EQ(CodeOf([&] { (void)m.Lookup(u"c"); }), E_BOUNDS);
    EXPECT_EQ(CodeOf([&] { m.Remove(u"c"); }), E_BOUNDS);
    EXPECT_EQ(m.Size(), 2u);

    std::vector<std::pair<hstring, std::int32_t>> entries;
    for (auto it = m.First(); it.HasCurrent(); it.MoveNext())
        entries.emplace_back(it.Current().Key(), it.Current().Value());
    // The walk follows key order: "a" comes first although "b" was in the map before it.
    EXPECT_EQ(entries, (std::vector<std::pair<hstring, std::int32_t>>{{u"a", 1}, {u"b", 20}}));

    const auto view = m.GetView();
    // Both are taken before the removal to show the difference: the view follows the map, the
    // iterator goes stale.
    const auto stale = m.First();
    m.Remove(u"a");
    EXPECT_EQ(view.Size(), 1u);
    EXPECT_EQ(CodeOf([&] { (void)stale.Current(); }), E_CHANGED_STATE);
    m.Clear();
    EXPECT_EQ(view.Size(), 0u);
}

TEST(Map, SplitGivesTwoHalvesOrNothing) {
    const auto m = rt::single_threaded_map<std::int32_t, std::int32_t>({{1, 1}, {2, 2}, {3, 3}});
    IMapView<std::int32_t, std::int32_t> first{}, second{};
    m.GetView().Split(first, second);
    ASSERT_TRUE(first && second);
    // Three entries cannot be halved evenly, so only the sum is checked, along with the lowest key
    // lying in the first part and the highest in the second.
    EXPECT_EQ(first.Size() + second.Size(), 3u);
    EXPECT_TRUE(first.HasKey(1));
    EXPECT_TRUE(second.HasKey(3));
    m.Insert(4, 4);
    EXPECT_EQ(first.Size() + second.Size(), 3u);  // snapshots

    const auto single = rt::make_map_view<std::int32_t, std::int32_t>({{1, 1}});
    // first and second still hold the earlier halves. A map of one entry cannot be split, and
    // Split must overwrite both with null.
    single.Split(first, second);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

// Records MapChanged as "change:key".
struct ChangeLog {
    std::vector<std::string> entries;
    IInspectable sender;
    // The handler captures this, so the log must stay alive and at the same address for as long as
    // the map can raise events to it.
    MapChangedEventHandler<hstring, IInspectable> handler() {
        return [this](const IObservableMap<hstring, IInspectable>& from, const IMapChangedEventArgs<hstring>& args) {
            sender = from;
            // The number is the CollectionChange value: 0 reset, 1 inserted, 2 removed, 3 changed.
            // A reset concerns no single key, so Clear is logged as "0:".
            entries.push_back(std::to_string(static_cast<int>(args.CollectionChange())) + ":" +
                              rt::to_string(args.Key()));
        };
    }
};

TEST(ObservableMap, RaisesAChangeForEachChange) {
    const auto m = rt::single_threaded_observable_map<hstring, IInspectable>();
    ChangeLog log;
    const auto token = m.MapChanged(log.handler());
    m.Insert(u"a", nullptr);
    m.Insert(u"a", rt::box_value(1));
    m.Remove(u"a");
    EXPECT_EQ(CodeOf([&] { m.Remove(u"a"); }), E_BOUNDS);  // no change, no event
    m.Clear();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"1:a", "3:a", "2:a", "0:"}));
    EXPECT_EQ(log.sender, m);
    // The overload that takes a token unregisters the handler. The insert after it must leave the
    // log at four entries.
    m.MapChanged(token);
    m.Insert(u"b", nullptr);
    EXPECT_EQ(log.entries.size(), 4u);
}

TEST(ValueSet, HoldsPropertyValuesValueSetsAndNull) {
    const ValueSet set;
    EXPECT_TRUE(set.try_as<IPropertySet>());
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((set.try_as<IObservableMap<hstring, IInspectable>>()));
    ChangeLog log;
    set.MapChanged(log.handler());

    set.Insert(u"number", rt::box_value(42));
    set.Insert(u"nothing", nullptr);
    set.Insert(u"nested", ValueSet());
    set.Insert(u"names", Windows::Foundation::PropertyValue::CreateStringArray(std::vector<hstring>{u"a"}));
    // A key may change the type of its value, here from number to string. The entry is replaced,
    // so the size stays at 4.
    EXPECT_TRUE(set.Insert(u"number", rt::box_value(u"text")));
    EXPECT_EQ(rt::unbox_value<hstring>(set.Lookup(u"number")), u"text");
    EXPECT_EQ(set.Size(), 4u);
    EXPECT_EQ(CodeOf([&] { (void)set.Lookup(u"missing"); }), E_BOUNDS);
    EXPECT_EQ(CodeOf([&] { set.Remove(u"missing"); }), E_BOUNDS);

    const IInspectable objects[] = {rt::box_value(1)};
    // A nested ValueSet was accepted above, yet a plain map with the same key and value types is
    // refused: what counts is the kind of object, not the shape of its contents.
    const std::pair<const char*, IInspectable> refused[] = {
        {"a vector", rt::single_threaded_vector<std::int32_t>()},
        {"an InspectableArray", Windows::Foundation::PropertyValue::CreateInspectableArray(objects)},
        {"another kind of map", rt::single_threaded_map<hstring, IInspectable>()},
    };
    for (const auto& [name, value] : refused)
        EXPECT_EQ(CodeOf([&] { set.Insert(u"bad", value); }), E_INVALIDARG) << name;
    EXPECT_FALSE(set.HasKey(u"bad"));

    // Five successful inserts give five entries. The failed removal and the three refused inserts
    // raised nothing.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"1:number", "1:nothing", "1:nested", "1:names", "3:number"}));
    EXPECT_EQ(log.sender, set);
}

}  // namespace
