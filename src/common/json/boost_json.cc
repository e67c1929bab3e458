// The compiled part of Boost.JSON (error categories and parser internals),
// built once here instead of linking a separate library.
#include <boost/json/src.hpp>
