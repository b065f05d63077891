/*
 * Unit tests for the Foundation value types. NSMutableDictionary is checked for typed lookup,
 * replacement, removal and key order. ChunkBuffers is checked for handing out and taking back
 * chunk buffers across threads. Further tests cover NSNumber conversions, NSData copying and
 * NSDate intervals.
 */
#include "platform/foundation/ChunkBuffers.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Foundation;

// objectForKey<T> gives null when the stored value is of another kind. Replacing a key keeps its
// first position, and storing an empty Value removes the key.
TEST(NSDictionary, LooksValuesUpByKindAndKeepsTheOrderOfFirstInsertion) {
    auto inner = std::make_shared<NSDictionary>(std::vector<NSDictionary::Entry>{{"x", NSNumber::numberWithInt(1)}});
    NSMutableDictionary dictionary{{"Host", NSString::stringWithString("proxy.local")},
                                   {"Port", NSNumber::numberWithInt(3128)},
                                   {"List", NSArray::arrayWithObjects({NSString::stringWithString("a")})},
                                   {"Inner", inner}};
    // Host is replaced in place, so allKeys still lists it first.
    dictionary.setObject("other.local", "Host");
    dictionary.setObject(NSData::dataWithString("ab"), "Bytes");

    EXPECT_EQ(dictionary.stringForKey("Host"), "other.local");
    EXPECT_EQ(dictionary.objectForKey<NSNumber>("Port")->intValue(), 3128);
    EXPECT_EQ(dictionary.objectForKey<NSString>("Port"), nullptr);  // a number is not text
    EXPECT_EQ(dictionary.stringForKey("Port"), std::nullopt);
    EXPECT_EQ(dictionary.objectForKey<NSArray>("List")->count(), 1u);
    EXPECT_EQ(dictionary.objectForKey<NSDictionary>("Inner"), inner);
    EXPECT_EQ(dictionary.objectForKey<NSData>("Bytes")->view(), "ab");
    EXPECT_EQ(dictionary.objectForKey("host"), nullptr);  // keys compare exactly
    EXPECT_EQ(dictionary.allKeys(), (std::vector<std::string>{"Host", "Port", "List", "Inner", "Bytes"}));

    // A default-constructed Value deletes Port; the remaining keys keep their order.
    dictionary.setObject(NSDictionary::Value(), "Port");
    EXPECT_EQ(dictionary.allKeys(), (std::vector<std::string>{"Host", "List", "Inner", "Bytes"}));
}

// A chunk's buffer goes back when the last holder of its NSData lets go, from any thread, and
// is handed out again; beyond the few kept, buffers given back are freed.
TEST(ChunkBuffers, BuffersComeBackWhenTheirChunksGoAndAreReused) {
    ChunkBuffers buffers;
    auto first = buffers.Take();
    const uint8_t* firstBytes = first.get();
    std::fill_n(first.get(), 3, uint8_t{'a'});
    // Hand wraps the taken buffer as an NSData of the given length, with no copy.
    auto chunk = buffers.Hand(std::move(first), 3);
    EXPECT_EQ(chunk->view(), "aaa");
    EXPECT_EQ(chunk->bytes(), firstBytes);  // not copied
    EXPECT_EQ(buffers.FreeCount(), 0u);
    // Dropping the last reference on another thread is enough to return the buffer to the free
    // list.
    std::thread([chunk = std::move(chunk)]() mutable { chunk.reset(); }).join();
    EXPECT_EQ(buffers.FreeCount(), 1u);
    // A returned buffer is handed out again by the next Take.
    EXPECT_EQ(buffers.Take().get(), firstBytes);

    std::vector<std::shared_ptr<NSData>> many;
    // Kept + 5 buffers are out at once; once all are released only Kept stay free and the other 5
    // are freed.
    for (std::size_t i = 0; i < ChunkBuffers::Kept + 5; ++i) many.push_back(buffers.Hand(buffers.Take(), 1));
    many.clear();
    EXPECT_EQ(buffers.FreeCount(), ChunkBuffers::Kept);
}

TEST(NSNumber, ConvertsBetweenKinds) {
    EXPECT_TRUE(NSNumber::numberWithInt(2)->boolValue());
    EXPECT_FALSE(NSNumber::numberWithDouble(0.0)->boolValue());
    EXPECT_EQ(NSNumber::numberWithBool(true)->intValue(), 1);
    // Conversion to int truncates, so 2.75 gives 2, and 0x1'0000'0005 keeps only its low 32 bits,
    // which give 5.
    EXPECT_EQ(NSNumber::numberWithDouble(2.75)->intValue(), 2);
    EXPECT_EQ(NSNumber::numberWithLongLong(0x1'0000'0005)->intValue(), 5);
    EXPECT_EQ(NSNumber::numberWithDouble(0.5)->stringValue(), "0.5");
    EXPECT_EQ(NSNumber::numberWithBool(false)->stringValue(), "0");
    // Equality compares values across kinds, so int 3 equals double 3.0.
    EXPECT_TRUE(NSNumber::numberWithInt(3)->isEqualToNumber(*NSNumber::numberWithDouble(3.0)));
}

TEST(NSData, HoldsItsOwnCopyOfTheBytes) {
    std::string source = "abc";
    auto data = NSData::dataWithBytes(source.data(), source.size());
    source[0] = 'z';
    EXPECT_EQ(data->view(), "abc");
    // A null pointer with length zero gives empty data instead of failing.
    EXPECT_EQ(NSData::dataWithBytes(nullptr, 0)->length(), 0u);
}

TEST(NSDate, MeasuresFromNow) {
    // distantFuture lies more than 1e9 seconds ahead, and the epoch lies in the past, so its
    // interval is negative.
    EXPECT_GT(NSDate::distantFuture()->timeIntervalSinceNow(), 1e9);
    EXPECT_LT(NSDate::dateWithTimeIntervalSince1970(0)->timeIntervalSinceNow(), 0);
}

}  // namespace
