// What a host knows of the test module: its class ids, ProgIDs and
// interfaces. The module (libvornatestcom.so) is built for the tests only.
#pragma once

#include "platform/com/Dispatch.h"

namespace vorna::testmodule {

// Counter: aggregatable, threading model "Both", aggregates the free-threaded
// marshaler, in the test category.
constexpr CLSID kCounterClsid = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B01}");
constexpr const char* kCounterProgId = "Vorna.TestCounter.1";
constexpr const char* kCounterViProgId = "Vorna.TestCounter";
// Greeter: not aggregatable, threading model "Apartment".
constexpr CLSID kGreeterClsid = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B02}");
constexpr const char* kGreeterProgId = "Vorna.TestGreeter.1";
constexpr const char* kGreeterViProgId = "Vorna.TestGreeter";

constexpr GUID kTestLibid = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B03}");
constexpr CATID kTestCategory = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B04}");

// Dual interfaces: everything is reached through IDispatch.
//   ITestCounter: Count (1, I4, put refuses < 0), Scale (2, R4, put takes 0..100),
//                 Label (3, BSTR, put refuses ""), Enabled (4, BOOL),
//                 Total (5, R8, get only: Count * Scale).
//   ITestGreeter: Name (1, BSTR), Greeting (2, BSTR, get only: "Hello, NAME"),
//                 Times (3, INT, put takes 1..10).
struct ITestCounter : IDispatch {
  static constexpr IID iid = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B10}");
};
struct ITestGreeter : IDispatch {
  static constexpr IID iid = vorna::com::guid("{6F1B3C20-5A7D-4E2B-9C41-0D2E8F7A1B11}");
};

}  // namespace vorna::testmodule
