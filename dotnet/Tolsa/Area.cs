using System;
using System.Collections.Generic;
using System.Diagnostics.CodeAnalysis;
using System.Text;

namespace Tolsa
{
    /// <summary>
    /// The variables of the shared area "tolsavariables", by full name (IORSH_ or
    /// MEMSH_ and the declared name) or by index from 0.
    /// </summary>
    /// <remarks>
    /// The first use loads the tolsa library (TOLSA_LIBRARY, else beside this
    /// assembly, else the system's), and loading runs the library's start-up in this
    /// process, as for any C program: it reads /kestor/iorsh.mem and /kestor/memsh.mem
    /// (on Windows \kestor\ on the current drive), maps the area and rewrites the
    /// names of its records. Every member may therefore throw
    /// <see cref="TolsaLibraryNotFoundException"/> while no library loads.
    /// Names are looked up through the library (so a name declared twice finds the
    /// record every client finds, and a miss is logged as for any client) and
    /// remembered. Each access takes the letter the record holds at that moment.
    /// Values: L <see cref="int"/>, D <see cref="double"/>, B H O <see cref="byte"/>,
    /// M W <see cref="ushort"/>, $ <see cref="string"/>, any other letter
    /// <see cref="T:byte[]"/> of the record's size.
    /// </remarks>
    public static unsafe partial class Area
    {
        /// <summary>Where the loaded library came from: a full path, or the name given to the system's search.</summary>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static string LibraryPath => Session.LibraryPath;

        /// <summary>
        /// The encoding of names and string values (default UTF-8). Existing Windows
        /// programs write their ANSI code page: set that code page's encoding then
        /// (on .NET, code pages need <c>CodePagesEncodingProvider</c> registered).
        /// Bytes it cannot decode read as U+FFFD; text it cannot encode is refused.
        /// </summary>
        /// <exception cref="ArgumentNullException">Set to null.</exception>
        public static Encoding StringEncoding
        {
            get => Text.Encoding;
            set
            {
                Text.Set(value ?? throw new ArgumentNullException(nameof(value)));
                Session.ForgetNames();
            }
        }

        /// <summary>The number of variables in this process's view; 0 while no area is published.</summary>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static int Count => Session.Count();

        /// <summary>The full names of all variables, in record order.</summary>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static IReadOnlyList<string> Names
        {
            get
            {
                byte* area = Session.Area(out int count);
                var names = new string[count];
                for (int i = 0; i < count; ++i)
                    names[i] = Text.Decode(area + (long)i * VariableRecord.ItemSize, VariableRecord.NameSize);
                return names;
            }
        }

        /// <summary>The variables of iorsh.mem by declared name (IORSH_ and the key): read and write; none can be added or removed.</summary>
        public static IDictionary<string, object> Iorsh { get; } = new Family("IORSH_");

        /// <summary>The variables of memsh.mem by declared name (MEMSH_ and the key): read and write; none can be added or removed.</summary>
        public static IDictionary<string, object> Memsh { get; } = new Family("MEMSH_");

        /// <summary>
        /// The area itself, with no copy: every record as it lies in shared memory, so
        /// a write by any process (a <see cref="Set(int, int)"/> here included) shows at once.
        /// Empty while no area is published.
        /// </summary>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static AreaView View
        {
            get
            {
                byte* area = Session.Area(out int count);
                return new AreaView((VariableRecord*)area, area == null ? 0 : count);
            }
        }

        /// <summary>Every variable as it was when read, from one copy of the area.</summary>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static IReadOnlyList<Record> Records()
        {
            byte* area = Session.Area(out int count);
            var records = new Record[count];
            if (count == 0)
                return records;
            var copy = new byte[(long)count * VariableRecord.ItemSize];
            new ReadOnlySpan<byte>(area, copy.Length).CopyTo(copy);
            fixed (byte* start = copy)
            {
                for (int i = 0; i < count; ++i)
                {
                    byte* record = start + (long)i * VariableRecord.ItemSize;
                    var view = (VariableRecord*)record;
                    records[i] = new Record(i, view->Name, view->Type, view->Size, Values.Read(record));
                }
            }
            return records;
        }

        // ---- Reading -----------------------------------------------------------

        /// <summary>The value of the variable named <paramref name="name"/>, by its letter (see <see cref="Area"/>).</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static object Get(string name) => Values.Read(Session.Record(name));

        /// <summary>The value of the variable at <paramref name="index"/>, by its letter (see <see cref="Area"/>).</summary>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static object Get(int index) => Values.Read(Session.Record(index));

        /// <summary>The value of an L, B, H, O, M or W variable as an int.</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="InvalidCastException">The variable's letter is none of those.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static int GetInt32(string name) => Values.ReadInt32(Session.Record(name));

        /// <inheritdoc cref="GetInt32(string)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static int GetInt32(int index) => Values.ReadInt32(Session.Record(index));

        /// <summary>The value of a D variable, or of an L, B, H, O, M or W one widened, as a double.</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="InvalidCastException">The variable holds no number.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static double GetDouble(string name) => Values.ReadDouble(Session.Record(name));

        /// <inheritdoc cref="GetDouble(string)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static double GetDouble(int index) => Values.ReadDouble(Session.Record(index));

        /// <summary>The text of a $ variable, up to its first NUL, decoded with <see cref="StringEncoding"/>.</summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="InvalidCastException">The variable's letter is not $.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static string GetString(string name) => Values.ReadString(Session.Record(name));

        /// <inheritdoc cref="GetString(string)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static string GetString(int index) => Values.ReadString(Session.Record(index));

        /// <summary>
        /// A copy of the bytes the value is made of, for any letter: a number's width
        /// (L 4, D 8, B H O 1, M W 2), 63 for $, the record's size for any other letter
        /// (none when the size does not fit the 64-byte field).
        /// </summary>
        /// <exception cref="UnknownVariableException">No variable has this full name.</exception>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static byte[] GetBytes(string name) => Values.Bytes(Session.Record(name));

        /// <inheritdoc cref="GetBytes(string)"/>
        /// <exception cref="UnknownVariableException">No variable has this index.</exception>
        public static byte[] GetBytes(int index) => Values.Bytes(Session.Record(index));

        /// <summary>The value of the variable named <paramref name="name"/>, or false when there is none.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="name"/> is null.</exception>
        public static bool TryGet(string name, [NotNullWhen(true)] out object? value)
        {
            if (name is null)
                throw new ArgumentNullException(nameof(name));
            int index = Session.TryFind(name);
            value = index < 0 ? null : Values.Read(Session.Record(index));
            return index >= 0;
        }

        /// <summary>The value of the variable at <paramref name="index"/>, or false when there is none.</summary>
        public static bool TryGet(int index, [NotNullWhen(true)] out object? value)
        {
            bool found = (uint)index < (uint)Count;
            value = found ? Values.Read(Session.Record(index)) : null;
            return found;
        }
    }
}
