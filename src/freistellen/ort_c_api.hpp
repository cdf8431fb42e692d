/*
 * Describes the memory layout through which the program calls ONNX Runtime without linking to it.
 * A caller goes from the library's entry point to ApiBase, asks it for the table of one API
 * version, and makes its calls through the pointers in that table. Calls that can fail return a
 * Status pointer, which is null on success and otherwise belongs to the caller, who frees it with
 * ReleaseStatus. Objects made by a Create call are handed back through the matching Release entry.
 */
#pragma once
// The part of ONNX Runtime's C API (as published for version 1.30) that the
// background removal calls. No Debian package ships the runtime's header, and
// the library is loaded at run time from a verified file, so the function
// table is declared here: OrtGetApiBase gives GetApi, which gives the table
// of function pointers in its published order. Slots this program does not
// call are kept as untyped pointers so that the used ones sit at their places.
#include <cstddef>
#include <cstdint>

namespace kv::freistellen::ort {

// Passed to GetApi, which returns null when the loaded library is too old to know this version, so
// the result needs a check before use.
inline constexpr std::uint32_t API_VERSION = 30;

// These types stay incomplete: the program holds pointers to them and can neither create, copy nor
// delete the objects itself. Separate types let the compiler reject a Session passed where a Value
// is expected.
struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct Value;
struct MemoryInfo;
struct Allocator;
struct RunOptions;
struct TensorTypeAndShapeInfo;

// The numbers cross the library boundary and must equal the runtime's own. The fixed underlying
// type int also lets an enum hold values not listed here, so an element type other than float can
// be received and compared.
enum LoggingLevel : int { LOG_VERBOSE = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3, LOG_FATAL = 4 };
enum ElementType : int { ELEMENT_FLOAT = 1 };
enum AllocatorType : int { DEVICE_ALLOCATOR = 0, ARENA_ALLOCATOR = 1 };
enum MemType : int { MEM_DEFAULT = 0 };

using StatusPtr = Status*;

// The position of a member is what counts, not its name: each slot is one pointer wide, and a
// wrong position means calling another function with the wrong arguments. A placeholder array
// covers last minus first plus one slots, so slot11_23 has 13 entries. The runtime's table goes on
// after the last member here, so use it through the pointer from GetApi and do not copy it.
struct Api {
  void* create_status;                                                       // 0
  void* get_error_code;                                                      // 1
  // The text belongs to the Status, so copy it before calling ReleaseStatus.
  const char* (*GetErrorMessage)(const Status*);                             // 2
  StatusPtr (*CreateEnv)(LoggingLevel, const char*, Env**);                  // 3
  void* slot4_6[3];                                                          // 4-6
  // The model path is a char string, as the runtime expects on Linux; on Windows it takes wide
  // characters.
  StatusPtr (*CreateSession)(const Env*, const char*, const SessionOptions*, Session**);  // 7
  void* create_session_from_array;                                           // 8
  // Names and values are parallel arrays, each pair of arrays followed or preceded by its count.
  // An output entry that is null on entry is allocated by the runtime, and the caller then frees
  // it with ReleaseValue.
  StatusPtr (*Run)(Session*, const RunOptions*, const char* const*, const Value* const*, std::size_t,
                   const char* const*, std::size_t, Value**);                // 9
  StatusPtr (*CreateSessionOptions)(SessionOptions**);                       // 10
  void* slot11_23[13];                                                       // 11-23
  StatusPtr (*SetIntraOpNumThreads)(SessionOptions*, int);                   // 24
  void* slot25_29[5];                                                        // 25-29
  StatusPtr (*SessionGetInputCount)(const Session*, std::size_t*);           // 30
  StatusPtr (*SessionGetOutputCount)(const Session*, std::size_t*);          // 31
  void* slot32_35[4];                                                        // 32-35
  // The name is allocated with the given allocator and must go back through AllocatorFree with the
  // same one.
  StatusPtr (*SessionGetInputName)(const Session*, std::size_t, Allocator*, char**);   // 36
  StatusPtr (*SessionGetOutputName)(const Session*, std::size_t, Allocator*, char**);  // 37
  void* slot38_48[11];                                                       // 38-48
  // The tensor uses the caller's buffer without copying it, so the buffer must outlive the Value.
  // The first size is in bytes, the second is the number of dimensions.
  StatusPtr (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void*, std::size_t, const std::int64_t*, std::size_t,
                                              ElementType, Value**);         // 49
  StatusPtr (*IsTensor)(const Value*, int*);                                 // 50
  // Gives a pointer into the Value's own memory, which is invalid once the Value is released.
  StatusPtr (*GetTensorMutableData)(Value*, void**);                         // 51
  void* slot52_59[8];                                                        // 52-59
  StatusPtr (*GetTensorElementType)(const TensorTypeAndShapeInfo*, ElementType*);     // 60
  void* slot61_63[3];                                                        // 61-63
  StatusPtr (*GetTensorShapeElementCount)(const TensorTypeAndShapeInfo*, std::size_t*);  // 64
  StatusPtr (*GetTensorTypeAndShape)(const Value*, TensorTypeAndShapeInfo**);            // 65
  void* slot66_68[3];                                                        // 66-68
  StatusPtr (*CreateCpuMemoryInfo)(AllocatorType, MemType, MemoryInfo**);    // 69
  void* slot70_75[6];                                                        // 70-75
  StatusPtr (*AllocatorFree)(Allocator*, void*);                             // 76
  void* allocator_get_info;                                                  // 77
  // The default allocator belongs to the runtime and must not be released.
  StatusPtr (*GetAllocatorWithDefaultOptions)(Allocator**);                  // 78
  void* slot79_91[13];                                                       // 79-91
  void (*ReleaseEnv)(Env*);                                                  // 92
  void (*ReleaseStatus)(Status*);                                            // 93
  void (*ReleaseMemoryInfo)(MemoryInfo*);                                    // 94
  void (*ReleaseSession)(Session*);                                          // 95
  void (*ReleaseValue)(Value*);                                              // 96
  void* release_run_options;                                                 // 97
  void* release_type_info;                                                   // 98
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);            // 99
  void (*ReleaseSessionOptions)(SessionOptions*);                            // 100
};

struct ApiBase {
  const Api* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

using GetApiBase = const ApiBase* (*)();

// These checks stop the build when a placeholder array has the wrong length, because every later
// member would then move. They test selected slots; the order of the members between them rests on
// the numbering beside each one.
static_assert(offsetof(Api, CreateSession) == 7 * sizeof(void*));
static_assert(offsetof(Api, SetIntraOpNumThreads) == 24 * sizeof(void*));
static_assert(offsetof(Api, SessionGetInputName) == 36 * sizeof(void*));
static_assert(offsetof(Api, CreateTensorWithDataAsOrtValue) == 49 * sizeof(void*));
static_assert(offsetof(Api, GetTensorElementType) == 60 * sizeof(void*));
static_assert(offsetof(Api, CreateCpuMemoryInfo) == 69 * sizeof(void*));
static_assert(offsetof(Api, GetAllocatorWithDefaultOptions) == 78 * sizeof(void*));
static_assert(offsetof(Api, ReleaseEnv) == 92 * sizeof(void*));
static_assert(offsetof(Api, ReleaseSessionOptions) == 100 * sizeof(void*));

}  // namespace kv::freistellen::ort
