#pragma once
// A fixed table of the methods one side of a connection serves, with the
// type of each argument. Only methods of the table are ever dispatched, and
// only with arguments of the listed types: numbers finite, strings and
// collections bounded.

#include <QCborArray>
#include <QCborValue>
#include <QString>

#include <initializer_list>
#include <vector>

namespace cdk::rpc {

enum class ArgType {
  Bool,        // CBOR true/false
  Number,      // CBOR integer or float, finite
  String,      // CBOR text, at most kMaxStringChars
  Date,        // CBOR tag 0 (RFC 3339 text) or tag 1 (Unix seconds), valid
  Dictionary,  // CBOR map with text keys; values: null, bool, finite number,
               // text, or an array of those (no deeper nesting)
  Client,      // the calling connection itself, sent as null
};

inline constexpr qsizetype kMaxStringChars = 4096;
inline constexpr qsizetype kMaxCollectionItems = 100000;

struct ArgSpec {
  ArgType type;
  bool nullable = false;  // nil is allowed in its place
};

struct MethodSpec {
  QString name;
  std::vector<ArgSpec> args;
  bool oneway = false;
};

class MethodTable {
 public:
  MethodTable(std::initializer_list<MethodSpec> methods) : methods_(methods) {}
  const MethodSpec* find(const QString& name) const;
  const std::vector<MethodSpec>& methods() const { return methods_; }

 private:
  std::vector<MethodSpec> methods_;
};

// Empty when args fit the method's argument list; else why not.
QString checkArguments(const MethodSpec& method, const QCborArray& args);
// Whether value is of type (nil included when nullable).
bool valueFits(const QCborValue& value, const ArgSpec& spec);

// A date argument as Unix seconds, and back.
QCborValue dateValue(double unixSeconds);
double dateSeconds(const QCborValue& value);

}  // namespace cdk::rpc
