"""Writes the C++ projection of parsed definitions: for every file X.idl a declarations header
X.decl.g.h and a full header X.g.h, and optionally the table from class name to factory maker."""
import os

from idl import BASIC, Method, Param, TypeRef


def cpp_ns(ns):
    return "::" + ns.replace(".", "::")


def guid_parts(text):
    return text.strip("{}").upper()


class Emitter:
    def __init__(self, model, roots):
        self.model = model
        self.roots = roots

    # ---- types ---------------------------------------------------------------------------
    def proj(self, t):
        if t.generic_param:
            return t.name
        if t.name == "rt.event_token":
            return "rt::event_token"
        if t.decl is None:
            return BASIC[t.name]
        name = cpp_ns(t.decl.namespace) + "::" + t.decl.name
        if t.args:
            name += "<" + ", ".join(self.proj(a) for a in t.args) + ">"
        return name

    def kind(self, t):
        """object, string, value, generic"""
        if t.generic_param:
            return "generic"
        if t.decl is None:
            if t.name == "String":
                return "string"
            if t.name == "Object":
                return "object"
            return "value"
        return "object" if t.decl.kind in ("interface", "runtimeclass", "delegate") else "value"

    def abi(self, t):
        k = self.kind(t)
        if k == "generic":
            return f"rt::abi_t<{t.name}>"
        if k == "object":
            return "void*"
        if k == "string":
            return "HSTRING"
        return self.proj(t)

    def sig_expr(self, t):
        if t.generic_param:
            return f"rt::type_signature<{t.name}>::get()"
        return f"rt::type_signature<{self.proj(t)}>::get()"

    def substitute(self, t, mapping):
        if t.generic_param and t.name in mapping:
            return mapping[t.name]
        return TypeRef(t.name, [self.substitute(a, mapping) for a in t.args], t.array, t.decl, t.generic_param)

    def all_interfaces(self, refs):
        """Interfaces with everything they require, first occurrence kept, in order."""
        out, seen = [], set()

        def visit(t):
            key = self.proj(t)
            if key in seen:
                return
            seen.add(key)
            out.append(t)
            mapping = dict(zip(t.decl.generics, t.args))
            for r in t.decl.requires:
                visit(self.substitute(r, mapping))

        for r in refs:
            visit(r)
        return out

    # ---- ABI signatures ------------------------------------------------------------------
    def abi_method_name(self, m):
        return {"get": "get_", "put": "put_", "add": "add_", "remove": "remove_"}.get(m.kind, "") + m.name

    def abi_params(self, m):
        out = []
        for p in m.params:
            a = self.abi(p.type)
            if p.mode == "in" and p.type.array:
                out += [f"std::uint32_t {p.name}_size", f"{a} const* {p.name}"]
            elif p.mode == "in":
                out.append(f"{a} {p.name}")
            elif p.mode == "out" and p.type.array:
                out += [f"std::uint32_t* {p.name}_size", f"{a}** {p.name}"]
            elif p.mode == "out":
                out.append(f"{a}* {p.name}")
            else:  # ref: array filled by the callee
                out += [f"std::uint32_t {p.name}_size", f"{a}* {p.name}"]
        if m.kind == "add":
            out.append("rt::event_token* token")
        if m.ret is not None:
            a = self.abi(m.ret)
            if m.ret.array:
                out += ["std::uint32_t* result_size", f"{a}** result"]
            else:
                out.append(f"{a}* result")
        return out

    # ---- projected signatures ------------------------------------------------------------
    def proj_ret(self, m):
        if m.kind == "add":
            return "rt::event_token"
        if m.ret is None:
            return "void"
        return f"rt::com_array<{self.proj(m.ret)}>" if m.ret.array else self.proj(m.ret)

    def proj_params(self, m):
        out = []
        for p in m.params:
            t = self.proj(p.type)
            if p.mode == "in":
                out.append(f"rt::array_view<{t}> {p.name}" if p.type.array else f"const {t}& {p.name}")
            elif p.mode == "out":
                out.append(f"rt::com_array<{t}>& {p.name}" if p.type.array else f"{t}& {p.name}")
            else:
                out.append(f"std::span<{t}> {p.name}")
        return out

    # ---- consumer bodies -----------------------------------------------------------------
    def consumer_body(self, m, iface_proj):
        lines, args = [], []
        for p in m.params:
            a = self.abi(p.type)
            if p.mode == "in" and p.type.array:
                args += [f"static_cast<std::uint32_t>({p.name}.size())", f"reinterpret_cast<{a} const*>({p.name}.data())"]
            elif p.mode == "in":
                args.append(f"rt::get_abi({p.name})")
            elif p.mode == "out" and p.type.array:
                lines.append(f"    auto {p.name}_abi = {p.name}.put();")
                args += [f"{p.name}_abi.first", f"{p.name}_abi.second"]
            elif p.mode == "out":
                args.append(f"rt::put_abi({p.name})")
            else:
                args += [f"static_cast<std::uint32_t>({p.name}.size())", f"reinterpret_cast<{a}*>({p.name}.data())"]
        ret = self.proj_ret(m)
        if m.kind == "add":
            lines.insert(0, "    rt::event_token result{};")
            args.append("&result")
        elif m.ret is not None and m.ret.array:
            lines.insert(0, f"    {ret} result;")
            lines.append("    auto result_abi = result.put();")
            args += ["result_abi.first", "result_abi.second"]
        elif m.ret is not None:
            lines.insert(0, f"    auto result = rt::empty_value<{ret}>();")
            args.append("rt::put_abi(result)")
        call = f"rt::abi_call<{iface_proj}>(*this)->{self.abi_method_name(m)}({', '.join(args)})"
        lines.append(f"    rt::check_hresult({call});")
        if ret != "void":
            lines.append("    return result;")
        return lines

    # ---- produce bodies ------------------------------------------------------------------
    def produce_body(self, m, callee):
        """Body of an ABI method that forwards to `callee` (an expression naming the function)."""
        pre, inner, args = [], [], []
        for p in m.params:
            t = self.proj(p.type)
            if p.mode == "in" and p.type.array:
                args.append(f"rt::bind_array<{t}>({p.name}_size, {p.name})")
            elif p.mode == "in":
                args.append(f"rt::bind_in<{t}>({p.name})")
            elif p.mode == "out" and p.type.array:
                pre += [f"if (!{p.name}_size || !{p.name}) return E_POINTER;", f"*{p.name}_size = 0;", f"*{p.name} = nullptr;"]
                inner.append(f"rt::com_array<{t}> {p.name}_value;")
                args.append(f"{p.name}_value")
            elif p.mode == "out":
                pre.append(f"if (!{p.name}) return E_POINTER;")
                if self.kind(p.type) in ("object", "string"):
                    pre.append(f"*{p.name} = nullptr;")
                inner.append(f"auto {p.name}_value = rt::empty_value<{t}>();")
                args.append(f"{p.name}_value")
            else:
                args.append(f"std::span<{t}>(reinterpret_cast<{t}*>({p.name}), {p.name}_size)")
        call = f"{callee}({', '.join(args)})"
        if m.kind == "add":
            pre.append("if (!token) return E_POINTER;")
            inner.append(f"*token = {call};")
        elif m.ret is not None and m.ret.array:
            pre += ["if (!result_size || !result) return E_POINTER;", "*result_size = 0;", "*result = nullptr;"]
            inner.append(f"rt::com_array<{self.proj(m.ret)}> result_value = {call};")
            inner.append("result_value.detach(result_size, result);")
        elif m.ret is not None:
            pre.append("if (!result) return E_POINTER;")
            if self.kind(m.ret) in ("object", "string"):
                pre.append("*result = nullptr;")
            inner.append(f"*result = rt::detach_abi(static_cast<{self.proj(m.ret)}>({call}));")
        else:
            inner.append(f"{call};")
        for p in m.params:
            if p.mode == "out" and p.type.array:
                inner.append(f"{p.name}_value.detach({p.name}_size, {p.name});")
            elif p.mode == "out":
                inner.append(f"*{p.name} = rt::detach_abi(std::move({p.name}_value));")
        lines = ["        " + x for x in pre]
        lines.append("        return rt::impl::boundary([&] {")
        lines += ["            " + x for x in inner]
        lines.append("        });")
        return lines

    # ---- pieces per declaration ----------------------------------------------------------
    def template_head(self, d):
        return "template <" + ", ".join(f"typename {g}" for g in d.generics) + ">\n" if d.generics else ""

    def self_proj(self, d):
        name = cpp_ns(d.namespace) + "::" + d.name
        return name + ("<" + ", ".join(d.generics) + ">" if d.generics else "")

    def forward(self, d):
        ns = cpp_ns(d.namespace)[2:]
        if d.kind == "enum":
            base = BASIC.get(d.base, "std::int32_t")
            return f"namespace {ns} {{ enum class {d.name} : {base}; }}"
        head = self.template_head(d).replace("\n", " ")
        return f"namespace {ns} {{ {head}struct {d.name}; }}"

    def enum_def(self, d):
        base = BASIC.get(d.base, "std::int32_t")
        body = "\n".join(f"    {n} = {v}," for n, v in d.members)
        out = f"enum class {d.name} : {base} {{\n{body}\n}};\n"
        if "flags" in d.attrs:
            t = d.name
            for op in ("|", "&", "^"):
                out += (f"constexpr {t} operator{op}({t} a, {t} b) noexcept {{ return static_cast<{t}>(static_cast<{base}>(a) {op} "
                        f"static_cast<{base}>(b)); }}\n")
        return out

    def struct_def(self, d):
        fields = "\n".join(f"    {self.proj(p.type)} {p.name}{{}};" for p in d.members)
        return (f"struct {d.name} {{\n{fields}\n\n    friend bool operator==(const {d.name}&, const {d.name}&) = default;\n}};\n")

    def abi_def(self, d):
        base = "rt::abi::IUnknown" if d.kind == "delegate" else "rt::abi::IInspectable"
        lines = [f"{self.template_head(d)}struct {d.name} : {base} {{"]
        if not d.generics:
            lines.append(f"    static constexpr rt::guid iid{{\"{guid_parts(d.attrs['uuid'][0])}\"}};")
        for m in d.members:
            lines.append(f"    virtual HRESULT {self.abi_method_name(m)}({', '.join(self.abi_params(m))}) noexcept = 0;")
        lines.append("};")
        return "\n".join(lines)

    def traits(self, d):
        p = self.self_proj(d)
        head = self.template_head(d)
        prefix = "template <>\n" if not d.generics else head
        lines = []
        if d.kind in ("interface", "delegate"):
            abi_name = "::ABI" + cpp_ns(d.namespace) + "::" + d.name + ("<" + ", ".join(d.generics) + ">" if d.generics else "")
            lines.append(f"{prefix}struct rt::interface_traits<{p}> {{")
            lines.append(f"    using abi_type = {abi_name};")
            if d.generics:
                lines.append(f"    static const rt::guid& iid() {{\n        static const rt::guid id = rt::guid_from_signature(rt::type_signature<{p}>::get());\n        return id;\n    }}")
            else:
                lines.append(f"    static constexpr rt::guid iid = {abi_name}::iid;")
            lines.append(f"    static constexpr std::u16string_view name = u\"{d.full}\";")
            lines.append("};")
        elif d.kind == "runtimeclass" and not d.interfaces:
            lines.append(f"template <>\nstruct rt::interface_traits<{p}> {{")
            lines.append(f"    static constexpr std::u16string_view name = u\"{d.full}\";")
            lines.append("};")
        elif d.kind == "runtimeclass":
            default = self.proj(d.interfaces[0])
            lines.append(f"template <>\nstruct rt::interface_traits<{p}> {{")
            lines.append(f"    using abi_type = typename rt::interface_traits<{default}>::abi_type;")
            lines.append(f"    static const rt::guid& iid() {{ return rt::guid_of<{default}>(); }}")
            lines.append(f"    static constexpr std::u16string_view name = u\"{d.full}\";")
            lines.append("};")
        return "\n".join(lines)

    def signature(self, d):
        if d.kind == "runtimeclass" and not d.interfaces:
            return ""
        p = self.self_proj(d)
        prefix = "template <>\n" if not d.generics else self.template_head(d)
        if d.kind in ("interface", "delegate") and d.generics:
            args = ' + ";" + '.join(f"rt::type_signature<{g}>::get()" for g in d.generics)
            expr = f'"pinterface({{{d.attrs["uuid"][0].strip("{}").lower()}}};" + {args} + ")"'
        elif d.kind == "interface":
            expr = f'"{{{d.attrs["uuid"][0].strip("{}").lower()}}}"'
        elif d.kind == "delegate":
            expr = f'"delegate({{{d.attrs["uuid"][0].strip("{}").lower()}}})"'
        elif d.kind == "runtimeclass":
            expr = f'"rc({d.full};" + {self.sig_expr(d.interfaces[0])} + ")"'
        elif d.kind == "enum":
            expr = f'"enum({d.full};{"u4" if d.base == "UInt32" else "i4"})"'
        else:
            fields = ' + ";" + '.join(self.sig_expr(f.type) for f in d.members)
            expr = f'"struct({d.full};" + {fields} + ")"'
        if d.kind in ("runtimeclass", "struct"):
            # Built from other types' signatures: defined at the end of the header, once the
            # headers of those types are in.
            self.deferred_signatures.append(f"inline std::string rt::type_signature<{p}>::get() {{ return {expr}; }}")
            return f"{prefix}struct rt::type_signature<{p}> {{\n    static std::string get();\n}};"
        return f"{prefix}struct rt::type_signature<{p}> {{\n    static std::string get() {{ return {expr}; }}\n}};"

    def interface_decl(self, d):
        lines = [f"{self.template_head(d)}struct {d.name} : rt::IInspectable {{",
                 f"    {d.name}(std::nullptr_t = nullptr) noexcept {{}}",
                 f"    {d.name}(void* ptr, rt::take_ownership_t) noexcept : rt::IInspectable(ptr, rt::take_ownership) {{}}"]
        for m in d.members:
            lines.append(f"    {self.proj_ret(m)} {m.name}({', '.join(self.proj_params(m))}) const;")
        lines += [decl for decl, _ in self.forwarders(d)]
        lines.append("};")
        return "\n".join(lines)

    def forwarders(self, d):
        """(declaration, definition) pairs of the members that forward to the factory or to other
        interfaces. Definitions go into the full header, where every type they use is complete."""
        head = self.template_head(d)
        p = self.self_proj(d)
        out = []
        if d.kind == "runtimeclass":
            for f in d.attrs.get("factory_decls", []):
                for m in f.members:
                    params = ", ".join(self.proj_params(m))
                    call = (f"rt::get_activation_factory<{p}, {cpp_ns(f.namespace)}::{f.name}>().{m.name}"
                            f"({', '.join(x.name for x in m.params)})")
                    out.append((f"    explicit {d.name}({params});", f"inline {p}::{d.name}({params}) : {d.name}({call}) {{}}"))
            # A static whose name and parameters an instance member also has (an effect-data
            # class's EffectTypeId beside IEffectData's) cannot overload it in C++: the instance
            # member is kept and the static is reached through the statics interface.
            instance = {(m.name, tuple(self.proj_params(m))) for r in self.all_interfaces(d.interfaces)
                        for m in self.interface_methods(r)}
            for st in d.attrs.get("static_decls", []):
                ref = TypeRef(st.name, decl=st)
                for m in st.members:
                    if (m.name, tuple(self.proj_params(m))) in instance:
                        continue
                    params = ", ".join(self.proj_params(m))
                    target = f"rt::get_activation_factory<{p}, {cpp_ns(st.namespace)}::{st.name}>()"
                    out.append((f"    static {self.proj_ret(m)} {m.name}({params});",
                                f"inline auto {p}::{m.name}({params}) -> {self.proj_ret(m)} {{ {self.forward_call(m, ref, target)} }}"))
            refs = self.all_interfaces(d.interfaces)[1:] if d.interfaces else []
            seen = {self.proj(d.interfaces[0])} if d.interfaces else set()
        else:
            refs = self.all_interfaces(d.requires)
            seen = set()
        for r in refs:
            rp = self.proj(r)
            if rp in seen:
                continue
            seen.add(rp)
            out.append((f"    operator {rp}() const;", f"{head}inline {p}::operator {rp}() const {{ return as<{rp}>(); }}"))
            mapping = dict(zip(r.decl.generics, r.args))
            for m in r.decl.members:
                m2 = self.subst_method(m, mapping)
                params = ", ".join(self.proj_params(m2))
                out.append((f"    {self.proj_ret(m2)} {m2.name}({params}) const;",
                            f"{head}inline auto {p}::{m2.name}({params}) const -> {self.proj_ret(m2)} {{ {self.forward_call(m2, r)} }}"))
        return out

    def interface_methods(self, r):
        mapping = dict(zip(r.decl.generics, r.args))
        return [self.subst_method(m, mapping) for m in r.decl.members]

    def subst_method(self, m, mapping):
        sub = (lambda t: self.substitute(t, mapping)) if mapping else (lambda t: t)
        return Method(m.kind, m.name, sub(m.ret) if m.ret else None, [Param(p.name, sub(p.type), p.mode) for p in m.params])

    def forward_call(self, m, r, target=None):
        target = target or f"as<{self.proj(r)}>()"
        call = f"{target}.{m.name}({', '.join(p.name for p in m.params)})"
        return f"return {call};" if self.proj_ret(m) != "void" else f"{call};"

    def delegate_decl(self, d):
        m = d.members[0]
        params = ", ".join(self.proj_params(m))
        arg_types = ", ".join(f"const {self.proj(p.type)}&" for p in m.params)
        return "\n".join([
            f"{self.template_head(d)}struct {d.name} : rt::IUnknown {{",
            f"    {d.name}(std::nullptr_t = nullptr) noexcept {{}}",
            f"    {d.name}(void* ptr, rt::take_ownership_t) noexcept : rt::IUnknown(ptr, rt::take_ownership) {{}}",
            f"    template <typename F>",
            f"        requires std::is_invocable_v<F&{', ' if arg_types else ''}{arg_types}>",
            f"    {d.name}(F handler) : {d.name}(rt::impl::make_delegate<{d.name}>(std::move(handler))) {{}}",
            f"    {self.proj_ret(m)} operator()({params}) const;",
            "};"])

    def class_decl(self, d):
        members = [decl for decl, _ in self.forwarders(d)]
        if not d.interfaces:
            return "\n".join([f"struct {d.name} {{", f"    {d.name}() = delete;"] + members + ["};"])
        dp = self.proj(d.interfaces[0])
        lines = [f"struct {d.name} : {dp} {{",
                 f"    {d.name}(std::nullptr_t) noexcept {{}}",
                 f"    {d.name}(void* ptr, rt::take_ownership_t) noexcept : {dp}(ptr, rt::take_ownership) {{}}"]
        if "activatable" in d.attrs:
            lines.append(f"    {d.name}() : {d.name}(rt::impl::activate<{d.name}, ::Windows::Foundation::IActivationFactory>()) {{}}")
        # A member of another interface named as one of the default interface's would hide it
        # (the setters of a class whose getters come from a second interface): both stay.
        own = [m.name for m in self.interface_methods(d.interfaces[0])]
        others = {m.name for r in self.all_interfaces(d.interfaces)[1:] for m in self.interface_methods(r)}
        for name in dict.fromkeys(n for n in own if n in others):
            lines.append(f"    using {dp}::{name};")
        lines += members
        lines.append("};")
        return "\n".join(lines)

    def consumer_defs(self, d):
        head = self.template_head(d)
        p = self.self_proj(d)
        out = []
        if d.kind == "interface":
            for m in d.members:
                params = ", ".join(self.proj_params(m))
                out.append(f"{head}inline auto {p}::{m.name}({params}) const -> {self.proj_ret(m)} {{")
                out += self.consumer_body(m, p)
                out.append("}")
        elif d.kind == "delegate":
            m = d.members[0]
            params = ", ".join(self.proj_params(m))
            m2 = Method("method", "Invoke", m.ret, m.params)
            out.append(f"{head}inline auto {p}::operator()({params}) const -> {self.proj_ret(m)} {{")
            out += self.consumer_body(m2, p)
            out.append("}")
        return "\n".join(out)

    def produce_def(self, d):
        p = self.self_proj(d)
        params = "".join(f", typename {g}" for g in d.generics)
        lines = [f"template <typename O{params}>", f"struct rt::impl::produce<O, {p}> : rt::impl::produce_base<O, {p}> {{"]
        for m in d.members:
            if d.kind == "delegate":
                m, callee = Method("method", "Invoke", m.ret, m.params), "this->self()"
            else:
                callee = f"this->self().{m.name}"
            lines.append(f"    HRESULT {self.abi_method_name(m)}({', '.join(self.abi_params(m))}) noexcept final {{")
            lines += self.produce_body(m, callee)
            lines.append("    }")
        lines.append("};")
        return "\n".join(lines)

    def implementation_base(self, d):
        ifaces = ", ".join(self.proj(r) for r in self.all_interfaces(d.interfaces))
        return "\n".join([
            f"namespace {cpp_ns(d.namespace)[2:]}::implementation {{",
            "template <typename D, typename... Extra>",
            f"struct {d.name}T : rt::implements<D, {ifaces}, Extra...> {{",
            f"    using class_type = {self.self_proj(d)};",
            f"    static constexpr std::u16string_view runtime_class_name = u\"{d.full}\";",
            "};",
            "}"])

    def has_factory(self, d):
        return any(k in d.attrs for k in ("activatable", "static", "factory", "factory_only"))

    def factory_implementation(self, d):
        ns = cpp_ns(d.namespace)[2:]
        statics = d.attrs.get("static_decls", [])
        factories = d.attrs.get("factory_decls", [])
        ifaces = ["::Windows::Foundation::IActivationFactory"] + [cpp_ns(x.namespace) + "::" + x.name for x in factories + statics]
        lines = [f"namespace {ns}::factory_implementation {{",
                 "template <typename T, typename... Extra>",
                 f"struct {d.name} : rt::implements<{d.name}<T, Extra...>, {', '.join(ifaces)}, Extra...> {{",
                 f"    static constexpr std::u16string_view runtime_class_name = u\"{d.full}\";"]
        if "activatable" in d.attrs:
            lines.append("    rt::IInspectable ActivateInstance() const { return rt::make<T>(); }")
        else:
            lines.append("    rt::IInspectable ActivateInstance() const {")
            lines.append("        rt::throw_hresult(E_NOTIMPL, {}, {__FILE__, __LINE__, \"ActivateInstance\"});")
            lines.append("    }")
        for f in factories:
            for m in f.members:
                names = ", ".join(p.name for p in m.params)
                lines.append(f"    {self.proj_ret(m)} {m.name}({', '.join(self.proj_params(m))}) const {{ return rt::make<T>({names}); }}")
        for s in statics:
            for m in s.members:
                names = ", ".join(p.name for p in m.params)
                ret = "return " if self.proj_ret(m) != "void" else ""
                lines.append(f"    {self.proj_ret(m)} {m.name}({', '.join(self.proj_params(m))}) const {{ {ret}T::{m.name}({names}); }}")
        lines += ["};", "}"]
        return "\n".join(lines)

    # ---- files ---------------------------------------------------------------------------
    def referenced_decls(self, decls):
        refs = set()

        def visit(t):
            if t.decl is not None:
                refs.add(t.decl.full)
            for a in t.args:
                visit(a)

        def visit_method(m):
            if m.ret:
                visit(m.ret)
            for p in m.params:
                visit(p.type)

        for d in decls:
            for t in d.requires + d.interfaces:
                visit(t)
            for m in d.members:
                if isinstance(m, Method):
                    visit_method(m)
                elif isinstance(m, Param):
                    visit(m.type)
            # The forwarders to required and further interfaces name their members' types too.
            if d.kind in ("interface", "runtimeclass"):
                for r in self.all_interfaces(d.requires if d.kind == "interface" else d.interfaces):
                    mapping = dict(zip(r.decl.generics, r.args))
                    for m in r.decl.members:
                        if isinstance(m, Method):
                            visit_method(self.subst_method(m, mapping))
            for key in ("static_decls", "factory_decls"):
                for x in d.attrs.get(key, []):
                    refs.add(x.full)
            if d.kind == "runtimeclass" and self.has_factory(d):
                refs.add("Windows.Foundation.IActivationFactory")
        return [self.model.by_full[r] for r in sorted(refs) if r in self.model.by_full]

    def stem(self, path):
        return os.path.splitext(self.relative(path))[0]

    def relative(self, path):
        """The path under the first root that holds it (the build tree's before the sources')."""
        for root in self.roots:
            if os.path.commonpath([root, path]) == root:
                return os.path.relpath(path, root)
        return os.path.relpath(path, self.roots[-1])

    def file_deps(self, path):
        decls = [d for d in self.model.decls if d.file == path]
        return sorted({r.file for r in self.referenced_decls(decls)} - {path})

    def transitive_deps(self, path):
        seen, stack = set(), [path]
        while stack:
            f = stack.pop()
            for dep in self.file_deps(f):
                if dep not in seen and dep != path:
                    seen.add(dep)
                    stack.append(dep)
        return sorted(seen)

    def decl_header(self, path):
        decls = [d for d in self.model.decls if d.file == path]
        own = {d.full for d in decls}
        out = ["// Generated from " + self.relative(path) + ". Do not edit.", "#pragma once",
               "#include \"platform/runtime/projection_base.h\""]
        value_deps = {r.file for d in decls if d.kind == "struct" for r in self.referenced_decls([d])}
        value_deps |= {d.interfaces[0].decl.file for d in decls if d.kind == "runtimeclass" and d.interfaces}
        value_deps = sorted(value_deps - {path})
        out += [f"#include \"{self.stem(f)}.decl.g.h\"" for f in value_deps]
        out.append("")
        for r in self.referenced_decls(decls):
            if r.full not in own:
                out.append(self.forward(r))
        for d in decls:
            out.append(self.forward(d))
        out.append("")
        for d in decls:
            if d.kind in ("enum", "struct"):
                out.append(f"namespace {cpp_ns(d.namespace)[2:]} {{")
                out.append(self.enum_def(d) if d.kind == "enum" else self.struct_def(d))
                out.append("}")
        for d in decls:
            if d.kind in ("interface", "delegate"):
                out.append(f"namespace ABI{cpp_ns(d.namespace)} {{")
                out.append(self.abi_def(d))
                out.append("}")
        for d in decls:
            if d.kind in ("interface", "delegate", "runtimeclass"):
                out.append(self.traits(d))
        for d in decls:
            ns = cpp_ns(d.namespace)[2:]
            if d.kind == "interface":
                out += [f"namespace {ns} {{", self.interface_decl(d), "}"]
            elif d.kind == "delegate":
                out += [f"namespace {ns} {{", self.delegate_decl(d), "}"]
        for d in decls:
            if d.kind == "runtimeclass":
                out += [f"namespace {cpp_ns(d.namespace)[2:]} {{", self.class_decl(d), "}"]
        return "\n".join(out) + "\n"

    def full_header(self, path):
        decls = [d for d in self.model.decls if d.file == path]
        stem = self.stem(path)
        out = ["// Generated from " + self.relative(path) + ". Do not edit.", "#pragma once"]
        out += [f"#include \"{self.stem(f)}.decl.g.h\"" for f in self.transitive_deps(path)]
        out.append(f"#include \"{stem}.decl.g.h\"")
        out.append("")
        self.deferred_signatures = []
        for d in decls:
            out.append(self.signature(d))
        for d in decls:
            if d.kind in ("interface", "delegate"):
                out.append(self.consumer_defs(d))
        for d in decls:
            if d.kind in ("interface", "runtimeclass"):
                out += [definition for _, definition in self.forwarders(d)]
        for d in decls:
            if d.kind in ("interface", "delegate"):
                out.append(self.produce_def(d))
        for d in decls:
            if d.kind == "runtimeclass":
                if d.interfaces:
                    out.append(self.implementation_base(d))
                if self.has_factory(d):
                    out.append(self.factory_implementation(d))
        out.append("")
        out += [f"#include \"{self.stem(f)}.g.h\"" for f in self.file_deps(path)]
        out += self.deferred_signatures
        return "\n".join(out) + "\n"

    def table(self, classes, symbol, order=None):
        """classes: runtime class declarations with factories. order: full names in table order
        (names without a class yet get no maker)."""
        by_name = {d.full: d for d in classes}
        names = order if order is not None else [d.full for d in classes]
        out = ["// Generated activation table. Do not edit.", "#include \"platform/runtime/activation.h\""]
        for d in classes:
            out.append(f"#include \"{self.stem(os.path.join(os.path.dirname(d.file), d.name))}.h\"")
        out += ["", f"extern const rt::impl::activation_entry {symbol}[] = {{"]
        for n in names:
            d = by_name.get(n)
            if d is None:
                out.append(f"    {{u\"{n}\", nullptr}},")
            else:
                ns = cpp_ns(d.namespace)
                out.append(f"    {{u\"{n}\", &rt::impl::make_factory<{ns}::factory_implementation::{d.name}<{ns}::implementation::{d.name}>>}},")
        out += ["};", f"extern const std::size_t {symbol}_size = {len(names)};", ""]
        return "\n".join(out)
