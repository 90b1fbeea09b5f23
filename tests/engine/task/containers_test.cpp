/*
 * Pins down exact order and return values from a single thread first, then repeats the queue, map
 * and slot checks with several threads, where only results that hold for every interleaving are
 * asserted. Writer threads are joined, by leaving an inner block or by an explicit join, before
 * final contents are checked. The dispatcher cases differ: another thread may post, but the
 * actions run inside Drain on the thread that calls it, so they can write plain locals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/task/atomic_slot.h"
#include "engine/task/concurrent_map.h"
#include "engine/task/concurrent_queue.h"
#include "engine/task/main_thread_dispatcher.h"

using namespace engine;

TEST(ConcurrentQueue, FifoDrainAndLimit) {
    ConcurrentQueue<int> q;
    EXPECT_FALSE(q.TryPop().has_value());
    for (int i = 0; i < 5; ++i) q.Push(i);
    EXPECT_EQ(q.Size(), 5u);
    EXPECT_EQ(q.TryPop(), 0);
    // The limit counts from the front: 0 is already popped, so 1 and 2 leave, while 3 and 4 stay
    // for the unlimited Drain.
    EXPECT_EQ(q.Drain(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(q.Drain(), (std::vector<int>{3, 4}));
    EXPECT_TRUE(q.Empty());
    EXPECT_TRUE(q.Drain().empty());
}

TEST(ConcurrentQueue, ManyProducersLoseNothing) {
    ConcurrentQueue<int> q;
    constexpr int PerThread = 2000;
    {
        std::vector<std::jthread> producers;
        for (int t = 0; t < 4; ++t)
            producers.emplace_back([&, t] {
                // Each producer owns a range (t = 1 pushes 2000 to 3999), so a lost value leaves
                // the set below 8000.
                for (int i = 0; i < PerThread; ++i) q.Push(t * PerThread + i);
            });
    }
    std::set<int> seen;
    for (int v : q.Drain()) seen.insert(v);
    EXPECT_EQ(seen.size(), 4u * PerThread);
}

TEST(ConcurrentQueue, MoveOnlyValues) {
    ConcurrentQueue<std::unique_ptr<int>> q;
    q.Push(std::make_unique<int>(7));
    auto v = q.TryPop();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(**v, 7);
}

TEST(ConcurrentMap, SetGetRemoveSnapshot) {
    ConcurrentMap<std::string, int> m;
    EXPECT_FALSE(m.TryGet("a").has_value());
    m.Set("b", 2);
    m.Set("a", 1);
    m.Set("a", 3);
    EXPECT_EQ(m.TryGet("a"), 3);
    EXPECT_TRUE(m.Contains("b"));
    auto snap = m.Snapshot();
    EXPECT_TRUE(m.Remove("b"));
    EXPECT_FALSE(m.Remove("b"));
    EXPECT_EQ(snap.size(), 2u);  // the snapshot is a copy
    // "b" was set first, so finding "a" here shows that the snapshot is ordered by key.
    EXPECT_EQ(snap.begin()->first, "a");
    EXPECT_EQ(m.Size(), 1u);
    m.Set("c", 4);
    EXPECT_EQ(m.Keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(m.Take("a"), 3);
    EXPECT_FALSE(m.Take("a").has_value());
    EXPECT_EQ(m.Size(), 1u);
}

TEST(ConcurrentMap, ConcurrentWritersAndReaders) {
    ConcurrentMap<int, int> m;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    // With i below 500 the keys of different threads never meet, which makes the
                    // final size exactly 4 * 500.
                    m.Set(t * 1000 + i, i);
                    if (i % 50 == 0) (void)m.Snapshot().size();
                }
            });
    }
    EXPECT_EQ(m.Size(), 2000u);
}

TEST(AtomicSlot, KeepsOnlyTheLatest) {
    AtomicSlot<int> slot;
    EXPECT_EQ(slot.TakeLatest(), nullptr);
    slot.Store(std::make_shared<int>(1));
    slot.Store(std::make_shared<int>(2));
    EXPECT_EQ(*slot.Load(), 2);
    auto old = slot.Exchange(std::make_shared<int>(3));
    EXPECT_EQ(*old, 2);
    EXPECT_EQ(*slot.TakeLatest(), 3);
    EXPECT_EQ(slot.TakeLatest(), nullptr);
}

TEST(AtomicSlot, ProducerAndConsumerThreads) {
    AtomicSlot<int> slot;
    std::atomic<bool> done{false};
    int last = -1;
    bool increasing = true;
    std::jthread producer([&] {
        // Values may be overwritten before they are taken, so the consumer can skip numbers but
        // must not see one repeat or go back.
        for (int i = 0; i < 5000; ++i) slot.Store(std::make_shared<int>(i));
        done = true;
    });
    while (!done) {
        if (auto v = slot.TakeLatest()) {
            if (*v <= last) increasing = false;
            last = *v;
        }
    }
    producer.join();
    // The last Store can land between the loop's final take and its check of done; without this
    // take, last could stay below 4999.
    if (auto v = slot.TakeLatest()) last = *v;
    EXPECT_TRUE(increasing);
    EXPECT_EQ(last, 4999);
}

TEST(MainThreadDispatcher, DrainsOnTheCallingThreadInOrder) {
    MainThreadDispatcher dispatcher;
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    {
        std::jthread poster([&] {
            for (int i = 0; i < 3; ++i)
                dispatcher.Post([&, i] {
                    // The index is captured by copy because the loop has ended by the time the
                    // action runs.
                    order.push_back(i);
                    ranOn.push_back(std::this_thread::get_id());
                });
        });
    }
    EXPECT_TRUE(order.empty());  // nothing runs until drained
    EXPECT_EQ(dispatcher.PendingCount(), 3u);
    EXPECT_EQ(dispatcher.Drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(dispatcher.Drain(), 0u);
}

TEST(MainThreadDispatcher, WorkPostedWhileDrainingWaitsForTheNextDrain) {
    MainThreadDispatcher dispatcher;
    int runs = 0;
    dispatcher.Post([&] {
        ++runs;
        // Posted during a Drain, this is left for the next one, so an action that reposts itself
        // cannot keep a single Drain going.
        dispatcher.Post([&] { ++runs; });
    });
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(MainThreadDispatcher, ThrowingActionKeepsTheRestQueued) {
    MainThreadDispatcher dispatcher;
    std::vector<int> order;
    dispatcher.Post([&] { order.push_back(1); });
    dispatcher.Post([] { throw std::runtime_error("bad"); });
    dispatcher.Post([&] { order.push_back(3); });
    EXPECT_THROW(dispatcher.Drain(), std::runtime_error);
    EXPECT_EQ(order, (std::vector<int>{1}));
    // One, not two: the throwing action has already left the queue and is not retried.
    EXPECT_EQ(dispatcher.Drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}
