using System;

namespace Tolsa
{
    /// <summary>One variable as it was when read.</summary>
    /// <param name="Index">Its index, from 0, in record order.</param>
    /// <param name="Name">Its full name.</param>
    /// <param name="Type">Its type letter.</param>
    /// <param name="Size">Its size field.</param>
    /// <param name="Value">Its value, by the letter's rule (see <see cref="Area"/>).</param>
    public sealed record Record(int Index, string Name, char Type, int Size, object Value);

    /// <summary>A value seen to change between two polls.</summary>
    /// <param name="Name">The variable's full name.</param>
    /// <param name="Old">The value at the poll before.</param>
    /// <param name="New">The value now.</param>
    /// <param name="Time">When the poll that saw it ran.</param>
    public sealed record Change(string Name, object Old, object New, DateTimeOffset Time);
}
