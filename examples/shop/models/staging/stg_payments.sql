select
    order_id,
    amount / 100.0 as amount,
    method
from {{ source('raw', 'payments') }}
