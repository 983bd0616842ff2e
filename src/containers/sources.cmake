list(APPEND Q5_SOURCES
  src/containers/status_texts.cpp
  src/containers/chained_list.cpp
  src/containers/chained_list_api.cpp
  src/containers/fifo.cpp
  src/containers/fifo_api.cpp)
list(APPEND Q5_EXPORTS
  ChnListAddAfter ChnListAddBefore ChnListChangeData ChnListCreate ChnListDel ChnListDestroy
  ChnListFirst ChnListGetCount ChnListGetLastError ChnListGetPtr ChnListGetSize ChnListLast
  ChnListNext ChnListPrevious
  FifoAddItem FifoCreate FifoDestroy FifoFlush FifoGetBufferSize FifoGetCount FifoGetData
  FifoGetItem FifoGetLastError FifoLock FifoUnlock)
