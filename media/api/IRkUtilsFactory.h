// Makes the SDK's generic containers. The factory is a process-wide object
// that the library owns (RkGetUtilsFactory); the containers it makes start
// with one reference for the caller.
#pragma once

class IRkArray;
class IRkMap;

class IRkUtilsFactory {
 public:
  // A new empty array, or null when memory runs out.
  virtual IRkArray* CreateArray() = 0;
  // A new empty map, or null when memory runs out.
  virtual IRkMap* CreateMap() = 0;
  virtual ~IRkUtilsFactory() = default;
};
