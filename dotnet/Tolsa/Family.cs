using System;
using System.Collections;
using System.Collections.Generic;
using System.Linq;

namespace Tolsa
{
    /// <summary>
    /// The variables of iorsh.mem or memsh.mem keyed by declared name: reading and
    /// writing go to PREFIX + name by the rules of <see cref="Area.Get(string)"/> and
    /// <see cref="Area.Set(string, object)"/>. The definition files alone declare
    /// variables, so adding, removing and clearing throw <see cref="NotSupportedException"/>.
    /// Keys are the declared names in record order, each once.
    /// </summary>
    internal sealed class Family : IDictionary<string, object>
    {
        private readonly string _prefix;

        internal Family(string prefix) => _prefix = prefix;

        private string Full(string name) => _prefix + (name ?? throw new ArgumentNullException(nameof(name)));

        private List<string> Declared() =>
            Area.Names.Where(n => n.StartsWith(_prefix, StringComparison.Ordinal)).Select(n => n.Substring(_prefix.Length))
                .Distinct(StringComparer.Ordinal).ToList();

        public object this[string key]
        {
            get => Area.Get(Full(key));
            set => Area.Set(Full(key), value);
        }

        public ICollection<string> Keys => Declared();
        public ICollection<object> Values => Declared().Select(k => this[k]).ToList();
        public int Count => Declared().Count;
        public bool IsReadOnly => false;

        public bool ContainsKey(string key) => key != null && Declared().Contains(key, StringComparer.Ordinal);
        public bool TryGetValue(string key, out object value)
        {
            bool found = Area.TryGet(Full(key), out object? found_);  // null only when not found
            value = found_!;
            return found;
        }
        public bool Contains(KeyValuePair<string, object> item) =>
            TryGetValue(item.Key, out object? value) && EqualityComparer<object>.Default.Equals(value, item.Value);

        public void CopyTo(KeyValuePair<string, object>[] array, int arrayIndex) => this.ToList().CopyTo(array, arrayIndex);

        public IEnumerator<KeyValuePair<string, object>> GetEnumerator() =>
            Declared().Select(k => new KeyValuePair<string, object>(k, this[k])).GetEnumerator();

        IEnumerator IEnumerable.GetEnumerator() => GetEnumerator();

        public void Add(string key, object value) => throw Fixed();
        public void Add(KeyValuePair<string, object> item) => throw Fixed();
        public bool Remove(string key) => throw Fixed();
        public bool Remove(KeyValuePair<string, object> item) => throw Fixed();
        public void Clear() => throw Fixed();

        private static NotSupportedException Fixed() =>
            new NotSupportedException("tolsa variables cannot be added or removed; the definition files declare them");

        public override string ToString() => $"tolsa variables {_prefix}*: {Count}";
    }
}
