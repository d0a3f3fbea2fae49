// happy-dom defines some node accessors (nodeName, nodeType, ...) on subclasses, so the base
// accessors that DOMPurify captures from Node.prototype and Element.prototype answer for the
// base class only. This makes each base accessor defer to the most derived one, as browsers do.
// Import it before anything that loads DOMPurify.
function deferToDerived(proto, prop) {
  const own = Object.getOwnPropertyDescriptor(proto, prop);
  if (!own || !own.get) return;
  Object.defineProperty(proto, prop, {
    configurable: true,
    enumerable: own.enumerable,
    get() {
      for (let p = Object.getPrototypeOf(this); p && p !== proto; p = Object.getPrototypeOf(p)) {
        const d = Object.getOwnPropertyDescriptor(p, prop);
        if (d && d.get) return d.get.call(this);
      }
      return own.get.call(this);
    },
    set: own.set,
  });
}

for (const prop of ['nodeName', 'nodeType', 'ownerDocument', 'childNodes', 'parentNode', 'nextSibling']) {
  deferToDerived(Node.prototype, prop);
}
for (const prop of ['attributes', 'namespaceURI', 'shadowRoot', 'childNodes', 'parentNode', 'nextSibling']) {
  deferToDerived(Element.prototype, prop);
}
