using System;

namespace Tolsa
{
    /// <summary>
    /// The shared area itself, with no copy: the records as they lie in this process's
    /// view, valid for the life of the process. Reads see what any process last
    /// wrote; nothing here writes.
    /// </summary>
    public readonly unsafe ref struct AreaView
    {
        private readonly VariableRecord* _records;

        internal AreaView(VariableRecord* records, int count)
        {
            _records = records;
            Count = count;
        }

        /// <summary>The number of records; 0 while no area is published.</summary>
        public int Count { get; }

        /// <summary>Every record, as one span over the shared memory.</summary>
        public ReadOnlySpan<VariableRecord> Records => new ReadOnlySpan<VariableRecord>(_records, Count);

        /// <summary>The record at <paramref name="index"/>, in place.</summary>
        /// <exception cref="UnknownVariableException">No record has this index.</exception>
        public ref readonly VariableRecord this[int index] => ref *At(index);

        /// <summary>The 64-byte value field of the record at <paramref name="index"/>, in place.</summary>
        /// <exception cref="UnknownVariableException">No record has this index.</exception>
        public ReadOnlySpan<byte> Value(int index) =>
            new ReadOnlySpan<byte>((byte*)At(index) + VariableRecord.ValueOffset, VariableRecord.ValueSize);

        /// <summary>The 256-byte name field of the record at <paramref name="index"/>, in place.</summary>
        /// <exception cref="UnknownVariableException">No record has this index.</exception>
        public ReadOnlySpan<byte> NameField(int index) => new ReadOnlySpan<byte>(At(index), VariableRecord.NameSize);

        private VariableRecord* At(int index)
        {
            if ((uint)index >= (uint)Count)
                throw Session.NoIndex(index, Count);
            return _records + index;
        }
    }
}
