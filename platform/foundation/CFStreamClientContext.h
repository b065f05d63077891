#pragma once

namespace Platform::Foundation {

class NSInputStream;

using CFIndex = long;
using CFOptionFlags = unsigned long;
// A read stream as CFNetwork sees it: the same object as the NSInputStream.
using CFReadStreamRef = NSInputStream*;

// The events a stream client can register for (a mask of these bits).
enum CFStreamEventType : CFOptionFlags {
    kCFStreamEventNone = 0,
    kCFStreamEventOpenCompleted = 1,
    kCFStreamEventHasBytesAvailable = 2,
    kCFStreamEventCanAcceptBytes = 4,
    kCFStreamEventErrorOccurred = 8,
    kCFStreamEventEndEncountered = 16,
};

using CFReadStreamClientCallBack = void (*)(CFReadStreamRef stream, CFStreamEventType type, void* clientCallBackInfo);

// What a client hands the stream with its callback: the info pointer given back with every
// event, and how to retain, release and describe it (each may be null). Only version 0 exists.
struct CFStreamClientContext {
    CFIndex version = 0;
    void* info = nullptr;
    const void* (*retain)(const void* info) = nullptr;
    void (*release)(const void* info) = nullptr;
    const char* (*copyDescription)(const void* info) = nullptr;
};

}  // namespace Platform::Foundation
