"""Parser for the interface definition files: a small subset of the platform's IDL.

    namespace A.B {
        enum E { X = 0, Y };                         [flags] enum F : UInt32 { ... };
        struct S { Int32 Width; Int32 Height; };
        [uuid(...)] interface I requires J { T P { get; set; }; R M(A a, out B b); event H E; };
        [uuid(...)] interface G<T> requires K<T> { ... };
        [uuid(...)] delegate void D(A a);
        [activatable] [static(IStatics)] [factory(IFactory)] runtimeclass C : I, J;
    }
"""
import re
from dataclasses import dataclass, field

BASIC = {
    "Boolean": "bool", "Char16": "char16_t", "Int8": "std::int8_t", "UInt8": "std::uint8_t",
    "Int16": "std::int16_t", "UInt16": "std::uint16_t", "Int32": "std::int32_t", "UInt32": "std::uint32_t",
    "Int64": "std::int64_t", "UInt64": "std::uint64_t", "Single": "float", "Double": "double",
    "String": "rt::hstring", "Guid": "rt::guid", "Object": "rt::IInspectable",
}


class IdlError(Exception):
    pass


@dataclass
class TypeRef:
    name: str                      # as written, or the resolved full name
    args: list = field(default_factory=list)
    array: bool = False
    decl: object = None            # resolved declaration, None for basic types and generic parameters
    generic_param: bool = False


@dataclass
class Param:
    name: str
    type: TypeRef
    mode: str = "in"               # in, out, ref (fill array)


@dataclass
class Method:
    kind: str                      # method, get, put, add, remove
    name: str
    ret: TypeRef | None
    params: list


@dataclass
class Decl:
    kind: str                      # interface, delegate, enum, struct, runtimeclass
    namespace: str
    name: str
    file: str
    attrs: dict = field(default_factory=dict)
    generics: list = field(default_factory=list)
    requires: list = field(default_factory=list)
    members: list = field(default_factory=list)   # Method, or (name, value) for enums, Param for struct fields
    interfaces: list = field(default_factory=list)
    base: str = "Int32"

    @property
    def full(self):
        return f"{self.namespace}.{self.name}"


TOKEN = re.compile(r'\s*(?:(//[^\n]*)|(/\*.*?\*/)|("[^"]*")|([A-Za-z_][A-Za-z0-9_.]*)|(0x[0-9A-Fa-f]+|-?[0-9]+)|(.))', re.S)


def tokenize(text):
    out = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            break
        pos = m.end()
        if m.group(1) or m.group(2):
            continue
        tok = m.group(3) or m.group(4) or m.group(5) or m.group(6)
        if tok and not tok.isspace():
            out.append(tok)
    return out


class Parser:
    def __init__(self, text, path):
        self.toks = tokenize(text)
        self.i = 0
        self.path = path

    def peek(self, k=0):
        return self.toks[self.i + k] if self.i + k < len(self.toks) else None

    def take(self, expect=None):
        tok = self.peek()
        if tok is None or (expect is not None and tok != expect):
            raise IdlError(f"{self.path}: expected {expect!r}, found {tok!r} (token {self.i})")
        self.i += 1
        return tok

    def accept(self, tok):
        if self.peek() == tok:
            self.i += 1
            return True
        return False

    def parse(self):
        decls = []
        while self.peek() is not None:
            self.take("namespace")
            ns = self.take()
            self.take("{")
            while not self.accept("}"):
                decls.append(self.declaration(ns))
        return decls

    def attributes(self):
        attrs = {}
        while self.accept("["):
            while True:
                name = self.take()
                value = True
                if self.accept("("):
                    parts = []
                    while not self.accept(")"):
                        parts.append(self.take())
                    value = "".join(parts).strip('"')
                attrs.setdefault(name, [])
                attrs[name].append(value)
                if not self.accept(","):
                    break
            self.take("]")
        return attrs

    def type_ref(self):
        name = self.take()
        args = []
        if self.accept("<"):
            args.append(self.type_ref())
            while self.accept(","):
                args.append(self.type_ref())
            self.take(">")
        t = TypeRef(name, args)
        if self.peek() == "[" and self.peek(1) == "]":
            self.i += 2
            t.array = True
        return t

    def declaration(self, ns):
        attrs = self.attributes()
        kind = self.take()
        d = Decl(kind, ns, "", self.path, attrs)
        if kind == "enum":
            d.name = self.take()
            if self.accept(":"):
                d.base = self.take()
            self.take("{")
            value = 0
            while not self.accept("}"):
                name = self.take()
                if self.accept("="):
                    value = int(self.take(), 0)
                d.members.append((name, value))
                value += 1
                self.accept(",")
            self.accept(";")
        elif kind == "struct":
            d.name = self.take()
            self.take("{")
            while not self.accept("}"):
                t = self.type_ref()
                d.members.append(Param(self.take(), t))
                self.take(";")
            self.accept(";")
        elif kind == "delegate":
            ret = self.type_ref()
            d.name = self.take()
            d.generics = self.generic_params()
            d.members.append(Method("method", "Invoke", None if ret.name == "void" else ret, self.params()))
            self.take(";")
        elif kind == "interface":
            d.name = self.take()
            d.generics = self.generic_params()
            if self.accept("requires"):
                d.requires.append(self.type_ref())
                while self.accept(","):
                    d.requires.append(self.type_ref())
            self.take("{")
            while not self.accept("}"):
                self.member(d)
            self.accept(";")
        elif kind == "runtimeclass":
            d.name = self.take()
            if self.accept(":"):
                d.interfaces.append(self.type_ref())
                while self.accept(","):
                    d.interfaces.append(self.type_ref())
            if self.accept("{"):
                self.take("}")
            self.accept(";")
        else:
            raise IdlError(f"{self.path}: unknown declaration {kind!r}")
        return d

    def generic_params(self):
        names = []
        if self.accept("<"):
            names.append(self.take())
            while self.accept(","):
                names.append(self.take())
            self.take(">")
        return names

    def params(self):
        out = []
        self.take("(")
        while not self.accept(")"):
            mode = "in"
            if self.peek() in ("out", "ref"):
                mode = self.take()
            t = self.type_ref()
            out.append(Param(self.take(), t, mode))
            self.accept(",")
        return out

    def member(self, d):
        if self.accept("event"):
            t = self.type_ref()
            name = self.take()
            self.take(";")
            d.members.append(Method("add", name, None, [Param("handler", t)]))
            d.members.append(Method("remove", name, None, [Param("token", TypeRef("rt.event_token"))]))
            return
        t = self.type_ref()
        name = self.take()
        if self.accept("{"):
            while not self.accept("}"):
                acc = self.take()
                self.take(";")
                if acc == "get":
                    d.members.append(Method("get", name, t, []))
                elif acc == "set":
                    d.members.append(Method("put", name, None, [Param("value", t)]))
                else:
                    raise IdlError(f"{self.path}: bad accessor {acc!r}")
            self.accept(";")
            return
        d.members.append(Method("method", name, None if t.name == "void" else t, self.params()))
        self.take(";")


def parse_file(path, text=None):
    if text is None:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    return Parser(text, path).parse()


class Model:
    """All declarations of the parsed files, with type references resolved."""

    def __init__(self, decls):
        self.decls = decls
        self.by_full = {}
        for d in decls:
            if d.full in self.by_full:
                raise IdlError(f"{d.file}: {d.full} declared twice")
            self.by_full[d.full] = d
        for d in decls:
            self.resolve_decl(d)

    def lookup(self, name, ns, generics):
        if name in generics:
            return None, True
        if name in BASIC or name in ("void", "rt.event_token"):
            return None, False
        for candidate in (f"{ns}.{name}", name):
            if candidate in self.by_full:
                return self.by_full[candidate], False
        # Parent namespaces, then a unique short name anywhere.
        parts = ns.split(".")
        for k in range(len(parts) - 1, 0, -1):
            candidate = ".".join(parts[:k]) + "." + name
            if candidate in self.by_full:
                return self.by_full[candidate], False
        matches = [d for d in self.decls if d.name == name]
        if len(matches) == 1:
            return matches[0], False
        raise IdlError(f"unknown or ambiguous type {name!r} in namespace {ns}")

    def resolve(self, t, ns, generics):
        t.decl, t.generic_param = self.lookup(t.name, ns, generics)
        for a in t.args:
            self.resolve(a, ns, generics)

    def resolve_decl(self, d):
        g = d.generics
        for t in d.requires + d.interfaces:
            self.resolve(t, d.namespace, g)
        for m in d.members:
            if isinstance(m, Method):
                if m.ret:
                    self.resolve(m.ret, d.namespace, g)
                for p in m.params:
                    self.resolve(p.type, d.namespace, g)
            elif isinstance(m, Param):
                self.resolve(m.type, d.namespace, g)
        for key in ("static", "factory"):
            for name in d.attrs.get(key, []):
                ref = TypeRef(name)
                self.resolve(ref, d.namespace, g)
                d.attrs.setdefault(key + "_decls", []).append(ref.decl)
