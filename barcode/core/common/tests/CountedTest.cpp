// Counted ownership: Ref, Array and ArrayRef keep exact counts and destroy
// exactly once, also when the last two holders let go on two threads.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace {

// Makes destruction visible by adding to a counter that belongs to the test, so the counter must
// outlive every probe. It is atomic because some tests drop the last reference on another thread.
struct Probe : Counted {
    explicit Probe(std::atomic<int>* deaths) : deaths_(deaths) {}
    ~Probe() override { deaths_->fetch_add(1); }
    std::atomic<int>* deaths_;
};

// Gives the conversion from Ref of a derived type to Ref of its base something to work on.
struct DerivedProbe : Probe {
    using Probe::Probe;
};

TEST(BcodeCounted, RefCountsHoldersAndDestroysOnLastRelease) {
    std::atomic<int> deaths{0};
    Probe* raw = new Probe(&deaths);
    // The count lives in the object and starts at 0; the first Ref raises it to 1.
    EXPECT_EQ(raw->referenceCount(), 0);
    {
        Ref<Probe> a(raw);
        EXPECT_EQ(raw->referenceCount(), 1);
        {
            Ref<Probe> b(a);
            Ref<Probe> c;
            c = b;
            EXPECT_EQ(raw->referenceCount(), 3);
            // A move hands over the hold of c instead of adding one, so the count stays at 3 (a,
            // b, moved) and c ends up empty.
            Ref<Probe> moved(std::move(c));
            EXPECT_TRUE(c.empty());
            EXPECT_EQ(raw->referenceCount(), 3);
        }
        EXPECT_EQ(raw->referenceCount(), 1);
        EXPECT_EQ(deaths.load(), 0);
    }
    EXPECT_EQ(deaths.load(), 1);
}

TEST(BcodeCounted, SelfAssignmentKeepsObjectAlive) {
    std::atomic<int> deaths{0};
    Ref<Probe> a(new Probe(&deaths));
    Ref<Probe>& alias = a;
    // The object has a single holder here. Releasing the old target before taking the new one
    // would drop the count from 1 to 0 and destroy the object being assigned. The reset to its own
    // pointer below runs the same risk.
    a = alias;
    a.reset(a.get());
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(deaths.load(), 0);

    ArrayRef<int> array(3);
    ArrayRef<int>& arrayAlias = array;
    array = arrayAlias;
    array.reset(array.array());
    EXPECT_EQ(array.array()->referenceCount(), 1);
    EXPECT_EQ(array.size(), 3);
}

TEST(BcodeCounted, ReassignmentReleasesOldObject) {
    std::atomic<int> deaths{0};
    Ref<Probe> a(new Probe(&deaths));
    // Assigning a raw pointer takes a hold on the new probe and drops the old one, whose only
    // holder was a.
    a = new Probe(&deaths);
    EXPECT_EQ(deaths.load(), 1);
    // The temporary Ref is gone by the end of this statement, so only fromDerived still counts.
    Ref<Probe> fromDerived = Ref<DerivedProbe>(new DerivedProbe(&deaths));
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(fromDerived->referenceCount(), 1);
    // Only the second probe dies here, bringing the total to 2; the derived one is still held.
    a = nullptr;
    EXPECT_EQ(deaths.load(), 2);
}

// Two heap-allocated Refs share one probe, and each thread deletes one of them. Both threads spin
// on go so that the releases overlap as closely as possible, and the many rounds give a rare
// interleaving more chances to show. A lost last release would leave deaths at 0, a doubled one
// would make it 2.
TEST(BcodeCounted, ConcurrentLastReleasesDestroyExactlyOnce) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> deaths{0};
        auto* first = new Ref<Probe>(new Probe(&deaths));
        auto* second = new Ref<Probe>(*first);
        std::atomic<bool> go{false};
        std::thread t1([&] {
            while (!go.load()) {
            }
            delete first;
        });
        std::thread t2([&] {
            while (!go.load()) {
            }
            delete second;
        });
        go = true;
        t1.join();
        t2.join();
        ASSERT_EQ(deaths.load(), 1) << "round " << round;
    }
}

TEST(BcodeCounted, ManyThreadsSharingOneObject) {
    std::atomic<int> deaths{0};
    Ref<Probe> shared(new Probe(&deaths));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by value gives each thread its own hold, so the threads change the count
        // together while no single release in the loop can be the last.
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                Ref<Probe> copy(shared);
                Ref<Probe> other;
                other = copy;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Read after the joins, when the captured copies are gone and only shared remains.
    EXPECT_EQ(shared->referenceCount(), 1);
    shared = nullptr;
    EXPECT_EQ(deaths.load(), 1);
}

// empty() tells whether the handle has an array at all, not whether that array has elements: a
// default handle is empty, while one built with length 0 is not. Both report size 0.
TEST(BcodeArrayRef, SizedEmptyAndNullHandlesDiffer) {
    ArrayRef<int> none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0);

    ArrayRef<int> zero(0);
    EXPECT_FALSE(zero.empty());
    EXPECT_EQ(zero.size(), 0);

    ArrayRef<char> bytes(5);
    ASSERT_EQ(bytes.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bytes[i], 0);
    }
    EXPECT_EQ(bytes.array()->referenceCount(), 1);

    ArrayRef<char> shared(bytes);
    // Copying a handle shares the array, so a write through one shows through the other.
    shared[2] = 7;
    EXPECT_EQ(bytes[2], 7);
    EXPECT_EQ(bytes.array()->referenceCount(), 2);
    // The handle itself is never held by anyone.
    EXPECT_EQ(bytes.referenceCount(), 0);
}

TEST(BcodeArrayRef, LastHolderReleasesRefElements) {
    std::atomic<int> deaths{0};
    struct Point : ResultPoint {
        explicit Point(std::atomic<int>* d) : deaths(d) {}
        ~Point() override { deaths->fetch_add(1); }
        std::atomic<int>* deaths;
    };
    Ref<ResultPoint> kept(new Point(&deaths));
    {
        ArrayRef<Ref<ResultPoint>> points(3);
        EXPECT_TRUE(points[0].empty());
        points[0] = kept;
        points[1] = new Point(&deaths);
        points[2] = new Point(&deaths);
        ArrayRef<Ref<ResultPoint>> second(points);
        // The two holders are kept and points[0]. Copying the array handle adds a hold on the
        // array, not on its elements; otherwise this would be 3.
        EXPECT_EQ(kept->referenceCount(), 2);
    }
    // When the last array handle goes, the elements release their points: the two held only by the
    // array die, and kept falls back from 2 to 1.
    EXPECT_EQ(deaths.load(), 2);
    EXPECT_EQ(kept->referenceCount(), 1);
}

TEST(BcodeArray, HoldsItsElementsContiguously) {
    const int values[] = {4, 5, 6};
    ArrayRef<int> array(values, 3);
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array.data()[2], 6);
    EXPECT_EQ(&array[1], array.data() + 1);
    // A negative length is taken as 0.
    Array<int> negative(-4);
    EXPECT_EQ(negative.size(), 0);
}

}  // namespace
}  // namespace bcode
