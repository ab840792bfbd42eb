using System;
using System.Collections.Generic;

namespace Tolsa
{
    /// <summary>
    /// No variable has this full name, declared name or index. A
    /// <see cref="KeyNotFoundException"/>, so that code catching missing keys
    /// treats it as one; <see cref="Key"/> holds what was looked up.
    /// </summary>
    public sealed class UnknownVariableException : KeyNotFoundException
    {
        /// <summary>Creates the exception for <paramref name="key"/> with a message naming it.</summary>
        /// <param name="key">The name (a <see cref="string"/>) or index (an <see cref="int"/>) looked up.</param>
        /// <param name="message">The message; a default one names the key.</param>
        public UnknownVariableException(object key, string? message = null)
            : base(message ?? (key is int index ? $"no variable at index {index}" : $"no variable named '{key}'"))
        {
            Key = key;
        }

        /// <summary>The name or index that was looked up.</summary>
        public object Key { get; }
    }

    /// <summary>
    /// The tolsa library could not be loaded from any place searched. The
    /// message and <see cref="Tried"/> list every place, in order, and why it failed.
    /// </summary>
    public sealed class TolsaLibraryNotFoundException : DllNotFoundException
    {
        /// <summary>Creates the exception from the places tried, each with the reason it failed.</summary>
        /// <param name="tried">One line per place: where, then why.</param>
        public TolsaLibraryNotFoundException(IReadOnlyList<string> tried)
            : base("tolsa: cannot load the tolsa library; tried, in this order:" + Environment.NewLine + "  " +
                   string.Join(Environment.NewLine + "  ", tried))
        {
            Tried = tried;
        }

        /// <summary>Every place tried, in order, each with the reason it failed.</summary>
        public IReadOnlyList<string> Tried { get; }
    }
}
